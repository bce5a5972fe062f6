#include "platform/file_dialog_gtk.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <initializer_list>

namespace platform {

namespace {

constexpr int32_t displayAttempts = 5;
constexpr gulong displayRetryUs = 50000;

// A busy X server turns connections away now and then: try a few times
// now, and again at the next dialog if it still did not work.
bool gtkReady() {
    static bool ready = false;
    static const bool localeKept = [] {
        gtk_disable_setlocale();  // file bytes and numbers stay in the C locale
        return true;
    }();
    static_cast<void>(localeKept);
    for (int32_t attempt = 1; !ready && attempt <= displayAttempts; ++attempt) {
        if (attempt > 1) g_usleep(displayRetryUs);
        ready = gtk_init_check(nullptr, nullptr) != FALSE;
    }
    return ready;
}

// Where the dialog opens: the folder of the last file chosen; "" before the
// first choice, which means the working folder.
std::string lastFolder;

std::string startFolder() {
    if (!lastFolder.empty()) return lastFolder;
    gchar* here = g_get_current_dir();
    std::string folder = here;
    g_free(here);
    return folder;
}

void addFilter(GtkFileChooser* chooser, const char* name, std::initializer_list<const char*> patterns) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    for (const char* p : patterns) gtk_file_filter_add_pattern(filter, p);
    gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the reference
}

void drainEvents() {
    while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

std::string chooseFileWithGtk(FileChoice choice) {
    if (!gtkReady()) return {};
    const bool forSave = forWriting(choice);
    // Loading uses OPEN, which also accepts a name that does not exist yet;
    // saving uses SAVE for its question before a file is replaced.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        "Choose Path", nullptr, forSave ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, forSave ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    if (forSave) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    // Without a folder GTK opens on its "Recent" list.
    gtk_file_chooser_set_current_folder(chooser, startFolder().c_str());
    if (choice == FileChoice::exportSound) {
        // The first filter is chosen: WAV, the format a name without a
        // known ending gets.
        addFilter(chooser, "WAV Files, (*.WAV)", {"*.wav", "*.WAV"});
        addFilter(chooser, "FLAC Files, (*.FLAC)", {"*.flac", "*.FLAC"});
        addFilter(chooser, "VGM Files, (*.VGM, *.VGZ)", {"*.vgm", "*.VGM", "*.vgz", "*.VGZ"});
        addFilter(chooser, "DRO Files, (*.DRO)", {"*.dro", "*.DRO"});
        addFilter(chooser, "All Files, (*.*)", {"*"});
    } else {
        addFilter(chooser, "All Files, (*.*)", {"*"});
        addFilter(chooser, "PIS Files, (*.PIS)", {"*.pis", "*.PIS"});
        addFilter(chooser, "INS Files, (*.INS)", {"*.ins", "*.INS"});
        if (choice == FileChoice::loadInstrument)
            addFilter(chooser, "Bank Files, (*.SB, *.SBI, *.IBK, *.OP2, *.BNK, *.WOPL)",
                      {"*.sb", "*.SB", "*.sbi", "*.SBI", "*.ibk", "*.IBK", "*.op2", "*.OP2", "*.bnk", "*.BNK", "*.wopl",
                       "*.WOPL"});
    }
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    gtk_file_chooser_set_filter(chooser, GTK_FILE_FILTER(filters->data));
    g_slist_free(filters);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The program's window stays above others after the first dialog; the
    // dialog must not open underneath it.
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);

    std::string path;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
            path = name;
            g_free(name);
            gchar* folder = g_path_get_dirname(path.c_str());
            lastFolder = folder;
            g_free(folder);
        }
    }
    gtk_widget_destroy(dialog);
    drainEvents();  // lets the dialog disappear before the program draws again
    return path;
}

}  // namespace platform
