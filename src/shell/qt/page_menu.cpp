// The right-click menu of a web view's page, built from what the engine says was clicked (a
// link, an image, a selection, a field) with the workbench's own Chinese items, each of which
// does what it says through the engine's own action (a link opened in a new tab goes through
// the host's new-window rules; saves go through the downloads), a key of the host's table, or
// the host's own handler (the selection's search). The host says which of its items a page
// gets (the search, the page's source, the developer tools). The workbench's own pages get the
// edit items of a field and nothing else.

#include "page_menu.h"
#include "file_folders.h"

#include "popup_rules.h"

#include <QFileDialog>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace qb {

namespace {

using Action = QWebEnginePage::WebAction;

class MenuBuilder {
  public:
    MenuBuilder(QMenu* menu, QWebEnginePage* page) : m_menu(menu), m_page(page) {}

    void add(const char* text, Action action, bool enabled = true, QKeySequence keys = {}) {
        if (m_separate && !m_menu->isEmpty()) m_menu->addSeparator();
        m_separate = false;
        QAction* item = m_menu->addAction(QString::fromUtf8(text));
        item->setEnabled(enabled);
        // Shown beside the item; the keys themselves are the page's or the host's table's.
        if (!keys.isEmpty()) item->setShortcut(keys);
        item->setShortcutVisibleInContextMenu(true);
        QWebEnginePage* page = m_page;
        QObject::connect(item, &QAction::triggered, page, [page, action] { page->triggerAction(action); });
    }
    // An item of the workbench's own.
    void add_call(const char* text, std::function<void()> call, QKeySequence keys = {}) {
        if (m_separate && !m_menu->isEmpty()) m_menu->addSeparator();
        m_separate = false;
        QAction* item = m_menu->addAction(QString::fromUtf8(text));
        if (!keys.isEmpty()) item->setShortcut(keys);
        item->setShortcutVisibleInContextMenu(true);
        QObject::connect(item, &QAction::triggered, m_page, std::move(call));
    }
    // The next item starts a group of its own.
    void group() { m_separate = true; }

  private:
    QMenu* m_menu;
    QWebEnginePage* m_page;
    bool m_separate = false;
};

void add_edit_items(MenuBuilder& items, QWebEngineContextMenuRequest::EditFlags flags) {
    using Flag = QWebEngineContextMenuRequest::EditFlag;
    items.add("撤销", Action::Undo, flags.testFlag(Flag::CanUndo), QKeySequence::Undo);
    items.add("重做", Action::Redo, flags.testFlag(Flag::CanRedo), QKeySequence(QStringLiteral("Ctrl+Shift+Z")));
    items.group();
    items.add("剪切", Action::Cut, flags.testFlag(Flag::CanCut), QKeySequence::Cut);
    items.add("复制", Action::Copy, flags.testFlag(Flag::CanCopy), QKeySequence::Copy);
    items.add("粘贴", Action::Paste, flags.testFlag(Flag::CanPaste), QKeySequence::Paste);
    items.add("粘贴为纯文本", Action::PasteAndMatchStyle, flags.testFlag(Flag::CanPaste),
              QKeySequence(QStringLiteral("Ctrl+Shift+V")));
    items.group();
    items.add("全选", Action::SelectAll, flags.testFlag(Flag::CanSelectAll), QKeySequence::SelectAll);
}

// The workbench's own key, as if pressed in the view: the host's key table acts on it.
std::function<void()> press(const std::shared_ptr<ViewHandlers>& handlers, char letter) {
    return [handlers, letter] {
        if (handlers->key) handlers->key(KeyPress{KeyName::Letter, letter, true, false, false, false});
    };
}

// The engine's developer tools for the view's page, in a window of their own over the main
// window, at the element last clicked; one window per page, brought to the front when asked
// again, closed with the page. The tools' own page is in the engine's default profile (off the
// record): none of the workbench's page scripts belongs in it.
void inspect(QWebEngineView* view) {
    QWebEnginePage* page = view->page();
    QWidget* window = page->devToolsPage() ? QWebEngineView::forPage(page->devToolsPage()) : nullptr;
    if (!window) {
        auto* tools = new QWebEngineView(view->window());
        tools->setWindowFlag(Qt::Window);
        tools->setAttribute(Qt::WA_DeleteOnClose);
        tools->resize(1000, 700);
        tools->setPage(new QWebEnginePage(tools));
        page->setDevToolsPage(tools->page());
        const auto title = [tools](const QString& page_title) {
            const QString shown = page_title.isEmpty() ? QStringLiteral("网页") : page_title;
            tools->setWindowTitle(QStringLiteral("开发者工具 - ") + shown);
        };
        title(page->title());
        QObject::connect(page, &QWebEnginePage::titleChanged, tools, title);
        QObject::connect(page, &QObject::destroyed, tools, &QWidget::close);
        window = tools;
    }
    page->triggerAction(Action::InspectElement);
    window->show();
    window->raise();
    window->activateWindow();
}

// The page as a PDF file the person names (the engine's own PDF output).
void save_as_pdf(QWebEngineView* view) {
    QString name = view->title().trimmed();
    name.replace(QRegularExpression(QStringLiteral(R"([\\/:*?"<>|\x00-\x1f])")), QStringLiteral("_"));
    if (name.isEmpty()) name = QStringLiteral("网页");
    const QString path = QFileDialog::getSaveFileName(view, QStringLiteral("另存为 PDF"),
                                                      QDir(dialog_start_folder()).filePath(name + QStringLiteral(".pdf")),
                                                      QStringLiteral("PDF 文件 (*.pdf)"));
    if (path.isEmpty()) return;
    remember_dialog_folder(path, false);
    view->printToPdf(path);
}

// The selection's search on the host's search site, beside the item copying it.
void add_search_item(MenuBuilder& items, const std::shared_ptr<ViewHandlers>& handlers, const PageMenuOffer& offer,
                     const QString& selection) {
    if (offer.search_item.empty() || !handlers->search) return;
    // A "&" of the page's text is shown as itself, not as the mark of a keyboard accelerator.
    const QByteArray text = QString::fromStdString(offer.search_item).replace(u'&', QStringLiteral("&&")).toUtf8();
    items.add_call(text.constData(), [handlers, chosen = selection.toStdString()] { handlers->search(chosen); });
}

// The end of every web page's menu: the developer tools, when the host offers them.
void add_inspect_item(MenuBuilder& items, QWebEngineView* view, const PageMenuOffer& offer) {
    if (!offer.inspect) return;
    QPointer<QWebEngineView> target(view);
    items.add_call("检查", [target] {
        if (target) inspect(target);
    });
}

void fill_menu(QMenu* menu, QWebEngineView* view, const std::shared_ptr<ViewHandlers>& handlers,
               const QWebEngineContextMenuRequest& request) {
    QWebEnginePage* page = view->page();
    MenuBuilder items(menu, page);
    const bool own_page = page->url().scheme() ==
                          QLatin1String(own_page_scheme.data(), static_cast<qsizetype>(own_page_scheme.size()));
    const QString selection = request.selectedText();
    if (request.isContentEditable()) add_edit_items(items, request.editFlags());
    if (own_page) return; // the workbench's own pages: nothing but a field's edit items
    const PageMenuOffer offer =
        handlers->page_menu
            ? handlers->page_menu(page->url().toString(QUrl::FullyEncoded).toStdString(), selection.toStdString())
            : PageMenuOffer{};
    if (request.isContentEditable()) {
        items.group();
        add_search_item(items, handlers, offer, selection);
        items.group();
        add_inspect_item(items, view, offer);
        return;
    }
    const bool link = request.linkUrl().isValid();
    const bool image = request.mediaType() == QWebEngineContextMenuRequest::MediaTypeImage &&
                       request.mediaUrl().isValid();
    if (link) {
        items.add("在新标签页中打开链接", Action::OpenLinkInNewTab);
        items.add("复制链接地址", Action::CopyLinkToClipboard);
        items.add("链接另存为…", Action::DownloadLinkToDisk);
        items.group();
    }
    if (image) {
        items.add("复制图片", Action::CopyImageToClipboard);
        items.add("复制图片地址", Action::CopyImageUrlToClipboard);
        items.add("图片另存为…", Action::DownloadImageToDisk);
        items.group();
    }
    if (!selection.isEmpty()) {
        items.add("复制", Action::Copy, true, QKeySequence::Copy);
        add_search_item(items, handlers, offer, selection);
        items.group();
    }
    if (link || image || !selection.isEmpty()) {
        add_inspect_item(items, view, offer);
        return;
    }
    items.add("后退", Action::Back, page->action(Action::Back)->isEnabled(), QKeySequence(QStringLiteral("Alt+Left")));
    items.add("前进", Action::Forward, page->action(Action::Forward)->isEnabled(),
              QKeySequence(QStringLiteral("Alt+Right")));
    items.add("重新加载", Action::Reload, true, QKeySequence(QStringLiteral("Ctrl+R")));
    items.group();
    items.add_call("查找…", press(handlers, 'F'), QKeySequence(QStringLiteral("Ctrl+F")));
    items.add_call("打印…", press(handlers, 'P'), QKeySequence(QStringLiteral("Ctrl+P")));
    items.group();
    items.add("网页另存为…", Action::SavePage);
    QPointer<QWebEngineView> target(view);
    items.add_call("另存为 PDF…", [target] {
        if (target) save_as_pdf(target);
    });
    items.group();
    items.add("全选", Action::SelectAll, true, QKeySequence::SelectAll);
    items.group();
    if (offer.view_source)
        items.add_call("查看网页源代码", press(handlers, 'U'), QKeySequence(QStringLiteral("Ctrl+U")));
    add_inspect_item(items, view, offer);
}

} // namespace

void use_page_menu(QWebEngineView* view, std::shared_ptr<ViewHandlers> handlers) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [view, handlers](const QPoint& at) {
        QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
        if (!request) return;
        auto* menu = new QMenu(view);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        fill_menu(menu, view, handlers, *request);
        if (menu->isEmpty()) {
            delete menu;
            return;
        }
        menu->popup(view->mapToGlobal(at));
    });
}

} // namespace qb
