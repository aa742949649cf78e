#pragma once

// Serves the built workbench pages (compiled in as resources under ":/ui") on the
// program's own scheme, "quillbeam-app://workbench/...".

#include <QWebEngineUrlSchemeHandler>

namespace qb {

// Registers the scheme with the engine; must run before the application object exists.
void register_own_page_scheme();

class OwnPageSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
  public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

} // namespace qb
