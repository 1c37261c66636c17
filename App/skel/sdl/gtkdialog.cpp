// The "Device Selection" dialog on GTK 3 (DeviceDialogRun, devicedialog.h): a modal dialog with
// the subsystem and display-mode lists of a DeviceChoice, OK and EXIT. The only file that
// includes GTK; GTK is initialised the first time the dialog is to show, never before.
#include <gtk/gtk.h>

#include <cstdio>

#include "App/skel/sdl/devicedialog.h"
#include "App/skel/skeleton.h"

// Response of the EXIT button; Escape and the close button give GTK_RESPONSE_DELETE_EVENT, an
// interrupt GTK_RESPONSE_CANCEL. Everything but OK cancels.
constexpr int DialogResponseExit = 1;

// How often the dialog asks whether the process was told to quit.
constexpr guint DialogInterruptCheckMs = 50;

// One showing of the dialog. `refilling` is set while the dialog changes its own lists, so that
// the "changed" signals those changes raise are not taken for the user's picks.
struct DeviceDialog {
    DeviceChoice *choice;
    GtkWidget *window;
    GtkComboBoxText *subsystems;
    GtkComboBoxText *modes;
    int32_t shownSubsystem;    // whose modes the mode list holds
    int32_t refilling;
    int32_t (*interrupted)();
    guint interruptSource;     // 0 once removed
};

// 1 when GTK is ready, 0 (with the reason on standard error) when it cannot be.
static int32_t DialogInitGtk()
{
    static int32_t state = 0;   // 0 not tried, 1 ready, -1 failed
    if (state == 0) {
        // GTK would otherwise adopt the environment's locale, and a German one makes the
        // surface reader's "1.5" read as 1.
        gtk_disable_setlocale();
        // GTK sees none of the program's arguments: they are the viewer's files.
        state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
        if (state < 0) {
            const char *display = g_getenv("DISPLAY");
            char reason[200];
            if (display && *display) {
                std::snprintf(reason, sizeof reason, "GTK cannot open the display %s", display);
            } else {
                std::snprintf(reason, sizeof reason, "GTK finds no display");
            }
            std::fprintf(stderr, "%s: no dialog available (%s), starting with the current device\n",
                         Skeleton.windowTitle ? Skeleton.windowTitle : "", reason);
            std::fflush(stderr);
        }
    }
    return state > 0;
}

// The current subsystem's modes, the current one selected.
static void DialogFillModes(DeviceDialog *dialog)
{
    const DeviceChoice *choice = dialog->choice;
    dialog->refilling = 1;
    gtk_combo_box_text_remove_all(dialog->modes);
    for (int32_t i = 0; i < choice->modeCount; ++i) {
        gtk_combo_box_text_append_text(dialog->modes, choice->modes[i] ? choice->modes[i] : "");
    }
    const int32_t current = choice->currentMode;
    gtk_combo_box_set_active(GTK_COMBO_BOX(dialog->modes),
                             current >= 0 && current < choice->modeCount ? current : 0);
    dialog->refilling = 0;
}

// Another subsystem is used at once, and its modes replace the list; one the skeleton refuses
// is unpicked again.
static void DialogSubsystemChanged(GtkComboBox *box, gpointer data)
{
    DeviceDialog *dialog = static_cast<DeviceDialog *>(data);
    const int32_t picked = gtk_combo_box_get_active(box);
    if (dialog->refilling || picked < 0 || picked == dialog->shownSubsystem) {
        return;
    }
    DeviceChoice *choice = dialog->choice;
    if (choice->subsystemPicked && choice->subsystemPicked(choice, picked)) {
        dialog->shownSubsystem = picked;
        DialogFillModes(dialog);
        return;
    }
    dialog->refilling = 1;
    gtk_combo_box_set_active(box, dialog->shownSubsystem);
    dialog->refilling = 0;
}

// Return in either list means OK, as on the default button; a list's own popup takes its keys
// before the dialog sees them, so Return there still picks the entry.
static gboolean DialogKeyPressed(GtkWidget *window, GdkEventKey *event, gpointer data)
{
    DeviceDialog *dialog = static_cast<DeviceDialog *>(data);
    if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter &&
        event->keyval != GDK_KEY_ISO_Enter) {
        return FALSE;
    }
    GtkWidget *focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (focus && (focus == GTK_WIDGET(dialog->subsystems) || focus == GTK_WIDGET(dialog->modes) ||
                  gtk_widget_is_ancestor(focus, GTK_WIDGET(dialog->subsystems)) ||
                  gtk_widget_is_ancestor(focus, GTK_WIDGET(dialog->modes)))) {
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
        return TRUE;
    }
    return FALSE;
}

// A quit asked for while the dialog shows (SIGTERM, say) ends it as EXIT.
static gboolean DialogCheckInterrupt(gpointer data)
{
    DeviceDialog *dialog = static_cast<DeviceDialog *>(data);
    if (!dialog->interrupted || !dialog->interrupted()) {
        return G_SOURCE_CONTINUE;
    }
    dialog->interruptSource = 0;
    gtk_dialog_response(GTK_DIALOG(dialog->window), GTK_RESPONSE_CANCEL);
    return G_SOURCE_REMOVE;
}

static GtkComboBoxText *DialogAddList(GtkBox *content)
{
    GtkWidget *list = gtk_combo_box_text_new();
    gtk_box_pack_start(content, list, FALSE, FALSE, 0);
    return GTK_COMBO_BOX_TEXT(list);
}

// No transient parent: the main window is still hidden. Placed at the mouse.
static void DialogBuild(DeviceDialog *dialog)
{
    GtkWidget *window = gtk_dialog_new();
    dialog->window = window;
    gtk_window_set_title(GTK_WINDOW(window), "Device Selection");
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_MOUSE);

    GtkBox *content = GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(window)));
    gtk_box_set_spacing(content, 8);
    gtk_container_set_border_width(GTK_CONTAINER(content), 8);
    GtkWidget *label = gtk_label_new("Please select the device to use:");
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_box_pack_start(content, label, FALSE, FALSE, 0);
    dialog->subsystems = DialogAddList(content);
    dialog->modes = DialogAddList(content);

    gtk_dialog_add_button(GTK_DIALOG(window), "OK", GTK_RESPONSE_OK);
    gtk_dialog_add_button(GTK_DIALOG(window), "EXIT", DialogResponseExit);
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
}

static void DialogFill(DeviceDialog *dialog)
{
    const DeviceChoice *choice = dialog->choice;
    for (int32_t i = 0; i < choice->subsystemCount; ++i) {
        const char *name = choice->subsystems[i];
        gtk_combo_box_text_append_text(dialog->subsystems, name ? name : "");
    }
    const int32_t current = choice->currentSubsystem;
    dialog->shownSubsystem = current >= 0 && current < choice->subsystemCount ? current : 0;
    gtk_combo_box_set_active(GTK_COMBO_BOX(dialog->subsystems), dialog->shownSubsystem);
    DialogFillModes(dialog);
    // Connected after filling: the dialog's own selections are not picks.
    g_signal_connect(dialog->subsystems, "changed", G_CALLBACK(DialogSubsystemChanged), dialog);
    g_signal_connect(dialog->window, "key-press-event", G_CALLBACK(DialogKeyPressed), dialog);
}

int32_t DeviceDialogRun(DeviceChoice *choice, int32_t (*interrupted)())
{
    if (!choice || choice->subsystemCount <= 0 || !DialogInitGtk()) {
        return DeviceChooserUnavailable;
    }
    DeviceDialog dialog = {};
    dialog.choice = choice;
    dialog.interrupted = interrupted;
    DialogBuild(&dialog);
    DialogFill(&dialog);
    gtk_widget_show_all(dialog.window);
    gtk_widget_grab_focus(GTK_WIDGET(dialog.subsystems));
    dialog.interruptSource = g_timeout_add(DialogInterruptCheckMs, DialogCheckInterrupt, &dialog);

    const int response = gtk_dialog_run(GTK_DIALOG(dialog.window));
    if (dialog.interruptSource) {
        g_source_remove(dialog.interruptSource);
    }
    int32_t answer = DeviceCancelled;
    const int32_t mode = gtk_combo_box_get_active(GTK_COMBO_BOX(dialog.modes));
    if (response == GTK_RESPONSE_OK && mode >= 0) {
        choice->chosenSubsystem = dialog.shownSubsystem;
        choice->chosenMode = mode;
        answer = DeviceChosen;
    }
    // Gone from the screen before the main window shows.
    gtk_widget_destroy(dialog.window);
    while (gtk_events_pending()) {
        gtk_main_iteration();
    }
    return answer;
}
