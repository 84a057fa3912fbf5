// The native control tests' window in GTK 3, the toolkit of most Linux desktop programs: a
// name field with a placeholder and a password field. Like the Qt one beside it, it says on
// standard output when it is first drawn (so it is on the screen and can take the focus),
// which field has the focus and what each field holds, and, once its standard input closes,
// what both fields hold.
//
// Given a number N, it is a window of the size real forms reach instead: N labelled fields
// "entry 0" to "entry N-1", each holding its own name, in a scrolled view (whose viewport does
// not tell AT-SPI that it is showing). A line "focus I" on its standard input gives field I
// the focus.

#include <gtk/gtk.h>

#include <glib-unix.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Fields {
    GtkWidget* name = nullptr;
    GtkWidget* password = nullptr;
    // Every field, in order.
    std::vector<GtkWidget*> all;
    std::string pending;
};

void say(const std::string& line)
{
    g_print("%s\n", line.c_str());
}

std::string textOf(GtkWidget* field)
{
    return gtk_entry_get_text(GTK_ENTRY(field));
}

gboolean sayReady(GtkWidget*, cairo_t*, gpointer)
{
    static bool drawn = false;
    if (!drawn) {
        drawn = true;
        say("ready");
    }
    return FALSE;
}

void sayText(GtkEditable* field, gpointer)
{
    say(std::string("text ") + gtk_widget_get_name(GTK_WIDGET(field)) + " " + textOf(GTK_WIDGET(field)));
}

gboolean sayFocus(GtkWidget* field, GdkEvent*, gpointer)
{
    say(std::string("focus ") + gtk_widget_get_name(field));
    return FALSE;
}

gboolean readInput(gint descriptor, GIOCondition, gpointer data)
{
    auto* fields = static_cast<Fields*>(data);
    char buffer[256];
    const ssize_t length = read(descriptor, buffer, sizeof buffer);
    if (length > 0) {
        fields->pending.append(buffer, size_t(length));
        for (size_t end = fields->pending.find('\n'); end != std::string::npos; end = fields->pending.find('\n')) {
            const std::string line = fields->pending.substr(0, end);
            fields->pending.erase(0, end + 1);
            const size_t index = line.rfind("focus ", 0) == 0 ? std::stoul(line.substr(6)) : fields->all.size();
            if (index < fields->all.size()) {
                gtk_widget_grab_focus(fields->all[index]);
            }
        }
        return G_SOURCE_CONTINUE;
    }
    if (fields->name) {
        say("report " + textOf(fields->name) + "|" + textOf(fields->password));
    }
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

GtkWidget* addField(GtkGrid* grid, int row, const char* label, const char* name, const char* text = "")
{
    GtkWidget* field = gtk_entry_new();
    gtk_widget_set_name(field, name);
    gtk_entry_set_text(GTK_ENTRY(field), text);
    gtk_widget_set_hexpand(field, TRUE);
    GtkWidget* caption = gtk_label_new(label);
    gtk_label_set_mnemonic_widget(GTK_LABEL(caption), field);
    gtk_grid_attach(grid, caption, 0, row, 1, 1);
    gtk_grid_attach(grid, field, 1, row, 1, 1);
    g_signal_connect(field, "changed", G_CALLBACK(sayText), nullptr);
    g_signal_connect(field, "focus-in-event", G_CALLBACK(sayFocus), nullptr);
    return field;
}

} // namespace

int main(int argc, char** argv)
{
    g_set_prgname("VeskGtkAccessibilityTarget");
    gtk_init(&argc, &argv);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Accessibility target");
    GtkWidget* grid = gtk_grid_new();
    Fields fields;
    if (argc > 1) {
        const int count = std::stoi(argv[1]);
        for (int i = 0; i < count; ++i) {
            const std::string name = "entry " + std::to_string(i);
            fields.all.push_back(
                addField(GTK_GRID(grid), i, ("Field " + std::to_string(i)).c_str(), name.c_str(), name.c_str()));
        }
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(scrolled), grid);
        gtk_container_add(GTK_CONTAINER(window), scrolled);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
        gtk_window_set_focus(GTK_WINDOW(window), fields.all.front());
    } else {
        gtk_container_add(GTK_CONTAINER(window), grid);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 120);
        fields.name = addField(GTK_GRID(grid), 0, "Name", "name");
        fields.password = addField(GTK_GRID(grid), 1, "Password", "password");
        fields.all = {fields.name, fields.password};
        gtk_entry_set_placeholder_text(GTK_ENTRY(fields.name), "Your name");
        gtk_entry_set_visibility(GTK_ENTRY(fields.password), FALSE);
        gtk_entry_set_input_purpose(GTK_ENTRY(fields.password), GTK_INPUT_PURPOSE_PASSWORD);
    }

    g_signal_connect(window, "draw", G_CALLBACK(sayReady), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_unix_fd_add(STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP), readInput, &fields);

    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
