// The floor: the least any program pays for one window of this web engine. A bare GTK 3 window
// with a WebKitGTK 4.1 view at Kovra's window size, showing one small Chinese page set in the
// same font stack as Kovra's page, with the engine's defaults for everything else. It is what
// bench/idle/run compares Kovra against; it does nothing Kovra's window does not also do.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>Floor</title>"
    "<style>body{margin:32px;font:14px/1.6 \"Inter\",\"Segoe UI\",\"PingFang SC\","
    "\"Microsoft YaHei\",\"Noto Sans CJK SC\",\"Noto Sans SC\",system-ui,sans-serif;"
    "background:#0A0A0A;color:#F5F5F5}</style></head><body>"
    "<h1>一键检测</h1>"
    "<p>一键检查客户端、配置、代理、出口 IP 和服务状态，AI 分析原因并给出修复方案。"
    "修复前自动备份，可以随时撤回。</p>"
    "<ul><li>还没有做过一键修复。</li></ul>"
    "</body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Floor");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 660);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
