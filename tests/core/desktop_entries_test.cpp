/*
 * Checks the texts that register the program with a Linux desktop: the quoted Exec argument, the
 * whole desktop entry, and the edit that makes the entry a scheme's default handler. The tests
 * compare returned strings and touch no files. Quoting is tested alone first, then again through
 * the entry text.
 */
#include "desktop_entries.h"

#include <gtest/gtest.h>

using namespace qb;

namespace {

// The longest case shows the layers: a $ becomes \$ for the quotes and then \\$ for the key file,
// so one backslash in the path ends up as four. A percent sign doubles with or without quotes,
// since a single one starts a field code. A tab takes only the key file's \t, with one backslash.
TEST(DesktopEntriesTest, ExecArgumentsAreQuotedOnlyWhenTheyNeedIt) {
    struct Case {
        const char* argument;
        const char* exec; // as it stands in the file
    } cases[] = {
        // A plain path stays bare: xdg-open's generic opener runs the first word as written.
        {"/usr/bin/quillbeam-workbench", "/usr/bin/quillbeam-workbench"},
        {"/opt/翠屿/bin/quillbeam-workbench", "/opt/翠屿/bin/quillbeam-workbench"},
        {"/opt/a=b,c+d@e:f/qb", "/opt/a=b,c+d@e:f/qb"},
        {"/opt/100%/qb", "/opt/100%%/qb"},
        {"", "\"\""},
        {"/opt/my apps/qb", "\"/opt/my apps/qb\""},
        {"/opt/it's/qb", "\"/opt/it's/qb\""},
        {"/opt/~q/qb", "\"/opt/~q/qb\""},
        {"/opt/(x)/qb", "\"/opt/(x)/qb\""},
        // Inside quotes " ` $ \ take a backslash; the key file then doubles every backslash.
        {"/a b/$x\"`\\100%", "\"/a b/\\\\$x\\\\\"\\\\`\\\\\\\\100%%\""},
        {"/opt/a\tb", "\"/opt/a\\tb\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop_exec_argument(c.argument), c.exec) << c.argument;
}

TEST(DesktopEntriesTest, EntryNamesTheSchemeAndTheProgram) {
    // %u has to stay a bare field code, unlike a percent sign inside the program path.
    const std::string text = desktop_entry_text("/usr/bin/qb", "%u", "quillbeam", false);
    EXPECT_NE(text.find("Exec=/usr/bin/qb %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/quillbeam;\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=cn.fernvale.quillbeam.workbench\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Autostart"), std::string::npos);
    EXPECT_NE(desktop_entry_text("/opt/my apps/qb", "--hidden", "", true)
                  .find("Exec=\"/opt/my apps/qb\" --hidden\n"),
              std::string::npos);
}

// The handler line is replaced where it stands, else added at the end of its section, else written
// under a new section. The last case guards two edges: a longer key with the same beginning is
// another key, and a missing final newline is supplied first.
TEST(DesktopEntriesTest, MimeappsKeepsEverythingElse) {
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "[Default Applications]\nx-scheme-handler/quillbeam=qb.desktop\n"},
        {"[Added Associations]\ntext/plain=gedit.desktop\n",
         "[Added Associations]\ntext/plain=gedit.desktop\n\n[Default "
         "Applications]\nx-scheme-handler/quillbeam=qb.desktop\n"},
        {"[Default "
         "Applications]\nx-scheme-handler/quillbeam=old.desktop\ntext/html=firefox.desktop\n[Other]\nx=y\n",
         "[Default "
         "Applications]\nx-scheme-handler/quillbeam=qb.desktop\ntext/html=firefox.desktop\n[Other]\nx=y\n"},
        {"[Default Applications]\ntext/html=firefox.desktop\n[Other]\nx=y\n",
         "[Default "
         "Applications]\ntext/html=firefox.desktop\nx-scheme-handler/quillbeam=qb.desktop\n[Other]\nx=y\n"},
        {"[Default Applications]\nx-scheme-handler/quillbeamx=a.desktop",
         "[Default "
         "Applications]\nx-scheme-handler/quillbeamx=a.desktop\nx-scheme-handler/quillbeam=qb.desktop\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mimeapps_with_default(c.before, "x-scheme-handler/quillbeam", "qb.desktop"), c.after)
            << c.before;
}

} // namespace
