// Test tool: saves what the X display shows (the whole screen) as a PNG, so a test keeps a picture
// of the real window. Usage: quorva-screenshot FILE.png
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorva-screenshot FILE.png\n");
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "quorva-screenshot: no display\n");
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!picture) return 1;
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(picture, argv[1], "png", &error, nullptr);
  if (!saved) std::fprintf(stderr, "quorva-screenshot: %s\n", error ? error->message : "not saved");
  g_object_unref(picture);
  return saved ? 0 : 1;
}
