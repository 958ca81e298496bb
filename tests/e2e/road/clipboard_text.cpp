// Prints the text on the X display's clipboard (CLIPBOARD), as a program
// that pastes would get it; exit code 1 when it holds no text.
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) return 2;
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text) return 1;
    std::fputs(text, stdout);
    g_free(text);
    return 0;
}
