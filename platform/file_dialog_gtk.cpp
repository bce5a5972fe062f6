#include "platform/file_dialog_gtk.h"

#include <gtk/gtk.h>

namespace platform {

namespace {

bool gtkReady() {
    static const bool ready = [] {
        gtk_disable_setlocale();  // file bytes and numbers stay in the C locale
        return gtk_init_check(nullptr, nullptr) != FALSE;
    }();
    return ready;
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

std::string chooseFileWithGtk() {
    if (!gtkReady()) return {};
    // OPEN also accepts a name that does not exist yet in an existing
    // folder, so the one dialog serves loading and saving without asking
    // about overwriting.
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Choose Path", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Open",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    addFilter(chooser, "All Files, (*.*)", {"*"});
    addFilter(chooser, "PIS Files, (*.PIS)", {"*.pis", "*.PIS"});
    addFilter(chooser, "INS Files, (*.INS)", {"*.ins", "*.INS"});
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
        }
    }
    gtk_widget_destroy(dialog);
    drainEvents();  // lets the dialog disappear before the program draws again
    return path;
}

}  // namespace platform
