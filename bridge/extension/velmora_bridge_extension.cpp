// The web-process half of window.external.  WebKit loads this module into
// every web process of the program.  When a document of the program's own
// pages gets its window object, the module defines window.external with the
// DTE names: methods as functions, properties as getters, DTE_IsDTE as a
// function that also compares equal to true.  Each use sends one frame over
// the program's private socket and waits for the answer, so the page sees a
// synchronous call, as it always has.
#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "bridge/bridge_socket.h"
#include "bridge/dte_table.h"
#include "bridge/frame.h"
#include "bridge/page_origin.h"

namespace velmora {
namespace {

struct Client {
    std::string socketPath;
    std::string programFolder;
    int fd = -1;
    std::string out;  // reused request buffer
    std::string in;   // reused answer buffer
};

Client* g_client = nullptr;

// How long to wait for an answer without sleeping.  Off: on a busy machine
// the polling takes the processor from the program that is to answer, and
// costs more than waking this thread.
constexpr int kSpinUs = 0;

void Disconnect() {
    if (g_client->fd >= 0) close(g_client->fd);
    g_client->fd = -1;
}

// One request and its answer.  False when the program cannot be reached.
bool Exchange(const DteRow& row, uint16_t flags, const std::vector<Variant>& args,
              frame::Answer* answer) {
    Client& c = *g_client;
    if (c.fd < 0) c.fd = bridge_socket::Connect(c.socketPath);
    if (c.fd < 0) return false;
    c.out.clear();
    frame::AppendRequest(&c.out, std::string(row.name), flags, args);
    if (!bridge_socket::WriteAll(c.fd, c.out.data(), c.out.size(), -1) ||
        !bridge_socket::ReadFrame(c.fd, &c.in, kSpinUs) ||
        !frame::DecodeAnswer(reinterpret_cast<const uint8_t*>(c.in.data()) + frame::kHeaderSize,
                             c.in.size() - frame::kHeaderSize, answer)) {
        Disconnect();
        return false;
    }
    return true;
}

// The script halves of the text escape (see script_text in bridge/variant.h):
// `encode` turns any value into a string the engine's UTF-8 conversion
// carries whole (lone surrogates escaped); `decode` undoes the program's
// escape of bytes that are not UTF-8.  Kept per script context.
constexpr const char* kEncodeSource =
    "(function (v) {"
    "  var s = String(v);"
    "  if (!/[\\uD800-\\uDFFF\\uFDD0]/.test(s)) return s;"
    "  return s.replace(/[\\uD800-\\uDBFF][\\uDC00-\\uDFFF]|[\\uD800-\\uDFFF\\uFDD0]/g, function (m) {"
    "    if (m.length === 2) return m;"
    "    var c = m.charCodeAt(0);"
    "    return c === 0xFDD0 ? '\\uFDD0\\uFDD0' : '\\uFDD0' + String.fromCharCode(c - 0xD800 + 0x100);"
    "  });"
    "})";
constexpr const char* kDecodeSource =
    "(function (s) {"
    "  return s.replace(/\\uFDD0([\\s\\S])/g, function (m, c) {"
    "    var k = c.charCodeAt(0);"
    "    return k === 0xFDD0 ? '\\uFDD0' : String.fromCharCode(k - 0x100 + 0xD800);"
    "  });"
    "})";

JSCValue* TextHelper(JSCContext* ctx, const char* key, const char* source) {
    auto* fn = static_cast<JSCValue*>(g_object_get_data(G_OBJECT(ctx), key));
    if (!fn) {
        fn = jsc_context_evaluate(ctx, source, -1);
        g_object_set_data_full(G_OBJECT(ctx), key, fn, g_object_unref);
    }
    return fn;
}

JSCValue* NewString(JSCContext* ctx, const std::string& utf8) {
    GBytes* bytes = g_bytes_new_static(utf8.data(), utf8.size());
    JSCValue* s = jsc_value_new_string_from_bytes(ctx, bytes);
    g_bytes_unref(bytes);
    return s;
}

Variant FromScript(JSCValue* v) {
    if (jsc_value_is_string(v) || jsc_value_is_object(v)) {
        JSCContext* ctx = jsc_value_get_context(v);
        JSCValue* encoded = jsc_value_function_call(TextHelper(ctx, "velmora-encode", kEncodeSource), JSC_TYPE_VALUE,
                                                    v, G_TYPE_NONE);
        // As bytes: a NUL inside the text is part of it.
        GBytes* bytes = encoded ? jsc_value_to_string_as_bytes(encoded) : nullptr;
        if (encoded) g_object_unref(encoded);
        jsc_context_clear_exception(ctx);
        gsize size = 0;
        const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
        Variant r = Variant::Bstr(script_text::FromEscapedUtf8(std::string(data ? data : "", size)));
        if (bytes) g_bytes_unref(bytes);
        return r;
    }
    if (jsc_value_is_number(v)) {
        double d = jsc_value_to_double(v);
        if (std::isfinite(d) && d == std::trunc(d) && d >= std::numeric_limits<int32_t>::min() &&
            d <= std::numeric_limits<int32_t>::max())
            return Variant::I4(static_cast<int32_t>(d));
        return Variant::R8(d);
    }
    if (jsc_value_is_boolean(v)) return Variant::Bool(jsc_value_to_boolean(v));
    return Variant::Empty();  // undefined, null
}

JSCValue* ToScript(JSCContext* ctx, const Variant& v) {
    switch (v.vt) {
    case VT_BSTR: {
        std::string escaped;
        if (!script_text::ToEscapedUtf8(v.bstrVal, &escaped)) return NewString(ctx, v.bstrVal);
        JSCValue* plain = NewString(ctx, escaped);
        JSCValue* text = jsc_value_function_call(TextHelper(ctx, "velmora-decode", kDecodeSource), JSC_TYPE_VALUE,
                                                 plain, G_TYPE_NONE);
        g_object_unref(plain);
        return text;
    }
    case VT_I4:
    case VT_INT: return jsc_value_new_number(ctx, v.lVal);
    case VT_BOOL: return jsc_value_new_boolean(ctx, v.lVal != 0);
    case VT_R8: return jsc_value_new_number(ctx, v.dblVal);
    case VT_EMPTY: break;
    }
    return jsc_value_new_undefined(ctx);
}

const char* CodeName(HRESULT hr) {
    switch (hr) {
    case DISP_E_BADPARAMCOUNT: return "DISP_E_BADPARAMCOUNT";
    case DISP_E_TYPEMISMATCH: return "DISP_E_TYPEMISMATCH";
    case DISP_E_UNKNOWNNAME: return "DISP_E_UNKNOWNNAME";
    default: return "error";
    }
}

JSCValue* Call(int id, uint16_t flags, GPtrArray* args) {
    JSCContext* ctx = jsc_context_get_current();
    const DteRow* row = DteRowById(id);
    std::vector<Variant> values;
    if (args) {
        values.reserve(args->len);
        for (guint i = 0; i < args->len; ++i) values.push_back(FromScript(JSC_VALUE(args->pdata[i])));
    }
    frame::Answer answer;
    if (!Exchange(*row, flags, values, &answer)) {
        jsc_context_throw(ctx, "window.external: the program cannot be reached");
        return jsc_value_new_undefined(ctx);
    }
    if (answer.hr != S_OK) {
        jsc_context_throw_printf(ctx, "window.external.%s: %s (0x%08X)", std::string(row->name).c_str(),
                                 CodeName(answer.hr), static_cast<unsigned>(answer.hr));
        return jsc_value_new_undefined(ctx);
    }
    return ToScript(ctx, answer.result);
}

JSCValue* OnMethod(GPtrArray* args, gpointer id) { return Call(GPOINTER_TO_INT(id), DISPATCH_METHOD, args); }
JSCValue* OnGet(gpointer id) { return Call(GPOINTER_TO_INT(id), DISPATCH_PROPERTYGET, nullptr); }
JSCValue* OnValueOf(GPtrArray*, gpointer id) { return Call(GPOINTER_TO_INT(id), DISPATCH_PROPERTYGET, nullptr); }

void DefineExternal(JSCContext* ctx) {
    JSCValue* external = jsc_value_new_object(ctx, nullptr, nullptr);
    // Not enumerable: enumerating or serialising the object (JSON.stringify,
    // for...in) must not read every property, which would run the getters
    // and consume DTE_clFileName.
    const auto flags = static_cast<JSCValuePropertyFlags>(0);
    for (const DteRow& row : DteTable()) {
        int id = DteIdByName(row.name);
        std::string name(row.name);
        if (row.kind == DteKind::Property) {
            jsc_value_object_define_property_accessor(external, name.c_str(), flags, JSC_TYPE_VALUE,
                                                      G_CALLBACK(OnGet), nullptr,
                                                      GINT_TO_POINTER(id), nullptr);
            continue;
        }
        JSCValue* fn = jsc_value_new_function_variadic(ctx, name.c_str(), G_CALLBACK(OnMethod),
                                                       GINT_TO_POINTER(id), nullptr, JSC_TYPE_VALUE);
        if (row.kind == DteKind::MethodAndProperty) {
            // Read as a value (== true, if (...)) it answers the property read.
            JSCValue* valueOf = jsc_value_new_function_variadic(
                ctx, "valueOf", G_CALLBACK(OnValueOf), GINT_TO_POINTER(id), nullptr, JSC_TYPE_VALUE);
            jsc_value_object_set_property(fn, "valueOf", valueOf);
            g_object_unref(valueOf);
        }
        jsc_value_object_define_property_data(external, name.c_str(), flags, fn);
        g_object_unref(fn);
    }
    JSCValue* global = jsc_context_get_global_object(ctx);
    jsc_value_object_set_property(global, "external", external);
    g_object_unref(global);
    g_object_unref(external);
}

// The program's key filter lets the editing keys through only while the
// keyboard focus is in an editable field; the page tells the view where the
// focus is whenever it moves.  The reporting function is handed to the
// listener and never put where page script could reach it.
constexpr const char* kFocusWatchSource =
    "(function (report) {"
    "  function editable(t) {"
    "    if (!t || t.disabled || t.readOnly) return false;"
    "    if (t.isContentEditable || t.nodeName === 'TEXTAREA') return true;"
    "    return t.nodeName === 'INPUT' &&"
    "      /^(text|search|tel|url|email|password|number|date|time|datetime-local|month|week)$/.test(t.type);"
    "  }"
    "  addEventListener('focusin', function (e) { report(editable(e.target)); }, true);"
    "  addEventListener('focusout', function () { report(false); }, true);"
    "})";

void ReportEditableFocus(gboolean editable, gpointer page) {
    WebKitUserMessage* msg = webkit_user_message_new("velmora-editable-focus", g_variant_new_boolean(editable));
    webkit_web_page_send_message_to_view(WEBKIT_WEB_PAGE(page), msg, nullptr, nullptr, nullptr);
}

void WatchEditableFocus(JSCContext* ctx, WebKitWebPage* page) {
    JSCValue* report = jsc_value_new_function(ctx, nullptr, G_CALLBACK(ReportEditableFocus), page, nullptr,
                                              G_TYPE_NONE, 1, G_TYPE_BOOLEAN);
    JSCValue* install = jsc_context_evaluate(ctx, kFocusWatchSource, -1);
    JSCValue* done = jsc_value_function_call(install, JSC_TYPE_VALUE, report, G_TYPE_NONE);
    if (done) g_object_unref(done);
    g_object_unref(install);
    g_object_unref(report);
    jsc_context_clear_exception(ctx);
}

void OnWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    {
        JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
        WatchEditableFocus(ctx, page);
        g_object_unref(ctx);
    }
    const char* uri = webkit_frame_get_uri(frame);
    if (!uri || !IsOwnPage(uri, g_client->programFolder)) return;
    JSCContext* ctx = webkit_frame_get_js_context_for_script_world(frame, world);
    DefineExternal(ctx);
    g_object_unref(ctx);
}

}  // namespace
}  // namespace velmora

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension*, const GVariant* userData) {
    using velmora::g_client;
    const gchar* socketPath = nullptr;
    const gchar* programFolder = nullptr;
    if (!userData || !g_variant_is_of_type(const_cast<GVariant*>(userData), G_VARIANT_TYPE("(ss)")))
        return;
    g_variant_get(const_cast<GVariant*>(userData), "(&s&s)", &socketPath, &programFolder);
    g_client = new velmora::Client();
    g_client->socketPath = socketPath;
    g_client->programFolder = programFolder;
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(velmora::OnWindowObjectCleared), nullptr);
}
