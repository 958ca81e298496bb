// A stand-in file manager for tests: owns org.freedesktop.FileManager1 on
// the session bus named by DBUS_SESSION_BUS_ADDRESS and writes each item
// that ShowItems is asked to show as a line of the file named by its one
// argument, after a first line "ready" once the name is its own.
#include <gio/gio.h>

#include <cstdio>

namespace {

const char kIntrospection[] =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
    "<arg type='s' name='startup_id' direction='in'/></method>"
    "</interface></node>";

const char* g_out = nullptr;

void Append(const char* line) {
    FILE* f = std::fopen(g_out, "a");
    if (!f) return;
    std::fprintf(f, "%s\n", line);
    std::fclose(f);
}

void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
            GDBusMethodInvocation* invocation, gpointer) {
    if (g_strcmp0(method, "ShowItems") == 0) {
        GVariantIter* it = nullptr;
        const gchar* startup = nullptr;
        g_variant_get(params, "(as&s)", &it, &startup);
        const gchar* uri = nullptr;
        while (g_variant_iter_next(it, "&s", &uri)) Append(uri);
        g_variant_iter_free(it);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    g_out = argv[1];
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return 1;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    const GDBusInterfaceVTable vtable{OnCall, nullptr, nullptr, {}};
    if (!g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0], &vtable,
                                           nullptr, nullptr, nullptr))
        return 1;
    GVariant* owned = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.FileManager1", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  nullptr);
    if (!owned) return 1;
    g_variant_unref(owned);
    Append("ready");
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
