/*
 * Asks the session bus's file manager to show a file selected in its folder, and otherwise has the
 * folder opened. ShowInFolder checks the path and the bus synchronously, then hands a
 * heap-allocated Request to an asynchronous ShowItems call. Answered receives the outcome, and
 * Finish runs the callbacks and frees the Request. Without a file manager no Request is made, and
 * the callbacks run before ShowInFolder returns.
 */
#include "share/show_in_folder.h"

#include <sys/stat.h>

#include <gio/gio.h>

namespace velmora {

namespace {

// How long a file manager may take to answer before the folder is opened.
constexpr int kCallTimeoutMs = 5000;
// The bus itself answers whether one is there (on the calling thread).
constexpr int kBusTimeoutMs = 1000;
constexpr char kFileManager[] = "org.freedesktop.FileManager1";

// Belongs to the pending ShowItems call from its creation until Finish deletes it.
struct Request {
    std::string folderUri;
    FolderOpener fallback;
    std::function<void(bool)> done;
};

// Gives an empty string when GLib cannot convert the path, so callers test for empty instead of
// handling a GError.
std::string FileUri(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

// The fallback runs before done, so the folder has been asked for by the time the caller hears
// false. r is gone afterwards.
void Finish(Request* r, bool shown) {
    if (!shown && r->fallback) r->fallback(r->folderUri);
    if (r->done) r->done(shown);
    delete r;
}

// Whether a file manager owns its name on `bus`, or the bus can start one.
bool FileManagerOnBus(GDBusConnection* bus) {
    // An error or a timeout gives null, which both questions below read as a no. A floating args
    // is consumed by the call.
    auto ask = [bus](const char* method, GVariant* args, const char* type) {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                           "org.freedesktop.DBus", method, args, G_VARIANT_TYPE(type),
                                           G_DBUS_CALL_FLAGS_NONE, kBusTimeoutMs, nullptr, nullptr);
    };
    bool found = false;
    if (GVariant* owned = ask("NameHasOwner", g_variant_new("(s)", kFileManager), "(b)")) {
        gboolean has = FALSE;
        g_variant_get(owned, "(b)", &has);
        found = has != FALSE;
        g_variant_unref(owned);
    }
    if (found) return true;
    if (GVariant* names = ask("ListActivatableNames", nullptr, "(as)")) {
        GVariantIter* it = nullptr;
        g_variant_get(names, "(as)", &it);
        // "&s" borrows the text from names, so the comparison must come before names is released.
        const gchar* name = nullptr;
        while (!found && g_variant_iter_next(it, "&s", &name)) found = g_strcmp0(name, kFileManager) == 0;
        g_variant_iter_free(it);
        g_variant_unref(names);
    }
    return found;
}

void Answered(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<Request*>(data);
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &err);
    if (reply) g_variant_unref(reply);
    if (err) g_error_free(err);
    // The reply is already released; only its pointer is tested here. An error reply and a timeout
    // both leave it null.
    Finish(r, reply != nullptr);
}

}  // namespace

bool OpenWithDefaultHandler(const std::string& folderUri) {
    return g_app_info_launch_default_for_uri(folderUri.c_str(), nullptr, nullptr);
}

bool ShowInFolder(const std::string& path, FolderOpener fallback, std::function<void(bool)> done) {
    struct stat st{};
    if (path.empty() || path[0] != '/' || stat(path.c_str(), &st) != 0) return false;
    const std::string fileUri = FileUri(path);
    gchar* dir = g_path_get_dirname(path.c_str());
    const std::string folderUri = FileUri(dir);
    g_free(dir);
    if (fileUri.empty() || folderUri.empty()) return false;

    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus || !FileManagerOnBus(bus)) {
        // Nobody on the bus to ask: the folder opened by its handler, or,
        // without one, the caller told that nothing shows it.
        if (bus) g_object_unref(bus);
        if (!fallback || !fallback(folderUri)) return false;
        if (done) done(false);
        return true;
    }
    auto* r = new Request{folderUri, std::move(fallback), std::move(done)};
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", fileUri.c_str());
    g_dbus_connection_call(bus, kFileManager, "/org/freedesktop/FileManager1", kFileManager, "ShowItems",
                           g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                           nullptr, Answered, r);
    // The pending call holds its own reference to the connection, so this one can go.
    g_object_unref(bus);
    return true;
}

}  // namespace velmora
