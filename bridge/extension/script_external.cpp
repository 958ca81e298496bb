#include "bridge/extension/script_external.h"

#include <glib-unix.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bridge/extension/extension_scripts.h"
#include "bridge/waiting_calls.h"

namespace velmora {
namespace {

// A script context's copy of one of the text escape's functions
// (encode_text.js, decode_text.js), evaluated at its first use.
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
        JSCValue* encoded = jsc_value_function_call(TextHelper(ctx, "velmora-encode", extension_scripts::encode_text),
                                                    JSC_TYPE_VALUE, v, G_TYPE_NONE);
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
        JSCValue* text = jsc_value_function_call(TextHelper(ctx, "velmora-decode", extension_scripts::decode_text),
                                                 JSC_TYPE_VALUE, plain, G_TYPE_NONE);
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

// What one function or getter of window.external calls.
struct Member {
    BridgeClients* clients;
    int id;
};

// Holds (or lets go) the page of `ctx`: its timers and animation frames,
// and the person's input to it (hold_timers.js).
void HoldTimers(JSCContext* ctx, bool hold) {
    JSCValue* fn = jsc_context_evaluate(ctx, "window[Symbol.for('velmora.holdTimers')]", -1);
    if (fn && jsc_value_is_function(fn)) {
        JSCValue* done = jsc_value_function_call(fn, G_TYPE_BOOLEAN, hold ? TRUE : FALSE, G_TYPE_NONE);
        if (done) g_object_unref(done);
    }
    if (fn) g_object_unref(fn);
    jsc_context_clear_exception(ctx);
}

// Whether the timers of this web process run while the page of `ctx`
// waits: a timer of no delay is set, and the main loop turns until it has
// run or kTimerProbeMs have passed.
constexpr guint kTimerProbeMs = 150;

struct TimerProbe {
    GMainLoop* loop = nullptr;
    bool fired = false;
};

void OnProbeFired(gpointer data) {
    auto& probe = **static_cast<std::shared_ptr<TimerProbe>*>(data);
    probe.fired = true;
    if (probe.loop) g_main_loop_quit(probe.loop);
}

gboolean OnProbeTimeout(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

bool TimersRun(JSCContext* ctx) {
    JSCValue* probeFn = jsc_context_evaluate(ctx, "window[Symbol.for('velmora.holdTimers')].probe", -1);
    jsc_context_clear_exception(ctx);
    if (!probeFn || !jsc_value_is_function(probeFn)) {
        if (probeFn) g_object_unref(probeFn);
        return false;
    }
    // The callback may run long after the probe has given up.
    auto probe = std::make_shared<TimerProbe>();
    JSCValue* fired = jsc_value_new_function(
        ctx, nullptr, G_CALLBACK(OnProbeFired), new std::shared_ptr<TimerProbe>(probe),
        [](gpointer p) { delete static_cast<std::shared_ptr<TimerProbe>*>(p); }, G_TYPE_NONE, 0);
    JSCValue* done = jsc_value_function_call(probeFn, JSC_TYPE_VALUE, fired, G_TYPE_NONE);
    if (done) g_object_unref(done);
    g_object_unref(fired);
    g_object_unref(probeFn);
    jsc_context_clear_exception(ctx);

    probe->loop = g_main_loop_new(nullptr, FALSE);
    const guint timeout = g_timeout_add(kTimerProbeMs, OnProbeTimeout, probe->loop);
    if (!probe->fired) g_main_loop_run(probe->loop);
    if (probe->fired) g_source_remove(timeout);
    g_main_loop_unref(probe->loop);
    probe->loop = nullptr;
    return probe->fired;
}

gboolean OnAnswerReady(gint, GIOCondition, gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

// Sends the call and turns the main loop until its answer has come.
bool ExchangeAsTheLoopTurns(BridgeClient& client, const DteRow& row, uint16_t flags,
                            const std::vector<Variant>& args, frame::Answer* answer) {
    if (!client.Send(row, flags, args)) return false;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_unix_fd_add(client.Fd(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnAnswerReady, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
    return client.Receive(answer);
}

// A call whose answer comes only when the person has answered a window of
// the program: while it waits, the main loop turns, so that the process
// goes on answering the desktop (its accessibility tree) and the web
// engine, and a page dialog's page may load and work in it.  The calling
// page itself is held meanwhile (its timers, and the person's input to it),
// as a script waiting in a call is.
//
// A page dialog's page needs this process's timers.  Where they cannot run
// meanwhile (the call was made from inside a timer), a page dialog call
// waits as any other, and the program gives the dialog a web process of
// its own.  A message box or the song chooser needs nothing of this
// process, so its call always waits with the loop turning.
bool ExchangeWhileTheLoopTurns(JSCContext* ctx, BridgeClient& client, const DteRow& row, uint16_t flags,
                               const std::vector<Variant>& args, frame::Answer* answer) {
    HoldTimers(ctx, true);
    if (row.opensPageDialog && !TimersRun(ctx)) {
        HoldTimers(ctx, false);
        return client.Exchange(row, flags | frame::kCallerBlocked, args, answer);
    }
    const bool answered = ExchangeAsTheLoopTurns(client, row, flags, args, answer);
    HoldTimers(ctx, false);
    return answered;
}

void FreeMember(gpointer member) { delete static_cast<Member*>(member); }

JSCValue* Call(const Member& m, uint16_t flags, GPtrArray* args) {
    JSCContext* ctx = jsc_context_get_current();
    const DteRow* row = DteRowById(m.id);
    // A call that waits with the loop turning keeps its context: the page
    // may be let go of meanwhile.
    const bool waits = CallerRunsWhileItWaits(*row);
    std::unique_ptr<JSCContext, decltype(&g_object_unref)> kept(
        waits ? static_cast<JSCContext*>(g_object_ref(ctx)) : nullptr, &g_object_unref);
    std::vector<Variant> values;
    if (args) {
        values.reserve(args->len);
        for (guint i = 0; i < args->len; ++i) values.push_back(FromScript(JSC_VALUE(args->pdata[i])));
    }
    frame::Answer answer;
    BridgeClient& client = m.clients->Enter();
    const bool answered = waits ? ExchangeWhileTheLoopTurns(ctx, client, *row, flags, values, &answer)
                                : client.Exchange(*row, flags, values, &answer);
    m.clients->Leave();
    if (!answered) {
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

JSCValue* OnMethod(GPtrArray* args, gpointer m) { return Call(*static_cast<Member*>(m), DISPATCH_METHOD, args); }
JSCValue* OnGet(gpointer m) { return Call(*static_cast<Member*>(m), DISPATCH_PROPERTYGET, nullptr); }
JSCValue* OnValueOf(GPtrArray*, gpointer m) {
    return Call(*static_cast<Member*>(m), DISPATCH_PROPERTYGET, nullptr);
}

}  // namespace

void DefineExternal(JSCContext* ctx, BridgeClients* clients) {
    JSCValue* external = jsc_value_new_object(ctx, nullptr, nullptr);
    // Not enumerable: enumerating or serialising the object (JSON.stringify,
    // for...in) must not read every property, which would run the getters
    // and consume DTE_clFileName.
    const auto flags = static_cast<JSCValuePropertyFlags>(0);
    for (const DteRow& row : DteTable()) {
        const int id = DteIdByName(row.name);
        const std::string name(row.name);
        if (row.kind == DteKind::Property) {
            jsc_value_object_define_property_accessor(external, name.c_str(), flags, JSC_TYPE_VALUE,
                                                      G_CALLBACK(OnGet), nullptr, new Member{clients, id},
                                                      FreeMember);
            continue;
        }
        JSCValue* fn = jsc_value_new_function_variadic(ctx, name.c_str(), G_CALLBACK(OnMethod),
                                                       new Member{clients, id}, FreeMember, JSC_TYPE_VALUE);
        if (row.kind == DteKind::MethodAndProperty) {
            // Read as a value (== true, if (...)) it answers the property read.
            JSCValue* valueOf = jsc_value_new_function_variadic(ctx, "valueOf", G_CALLBACK(OnValueOf),
                                                                new Member{clients, id}, FreeMember, JSC_TYPE_VALUE);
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

void InstallTimerHold(JSCContext* ctx) {
    JSCValue* done = jsc_context_evaluate(ctx, extension_scripts::hold_timers, -1);
    if (done) g_object_unref(done);
    jsc_context_clear_exception(ctx);
}

}  // namespace velmora
