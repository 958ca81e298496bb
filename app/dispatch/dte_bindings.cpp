/*
 * Builds, at compile time, the table that turns a DTE identifier into a function pointer of one
 * common shape, whatever the handler's own signature is. Adapter reads a handler's parameter and
 * result types from its member pointer and generates the function that unpacks DteArgs, calls the
 * handler and wraps what it returns in a Variant. Small constexpr builders add property readers
 * and, for answers taken from the job block or a constant, a second route that needs no window.
 * The finished table is compared with kDteTable position by position, which is what lets
 * DteBindingById find a binding by plain indexing.
 */
#include "app/dispatch/dte_bindings.h"

#include <atomic>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/velmora_dlg.h"
#include "common/product.h"
#include "net/upload.h"

namespace velmora {
namespace {

// Constness and references are stripped first, so a parameter declared const std::string& counts
// as text just like a std::string.
template <typename P>
constexpr DteArg ArgKind() {
    using T = std::remove_cvref_t<P>;
    static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, int>,
                  "a handler takes text or a number");
    return std::is_same_v<T, std::string> ? DteArg::Text : DteArg::Int;
}

// Unlike a parameter, R is compared as declared, so a handler returning a reference to a string is
// refused. DteResult::Bool never comes from here: a handler for a true/false row returns int,
// which ResultFits accepts.
template <typename R>
constexpr DteResult ResultKind() {
    static_assert(std::is_void_v<R> || std::is_same_v<R, std::string> || std::is_same_v<R, int>,
                  "a handler answers nothing, text or a number");
    if constexpr (std::is_void_v<R>) return DteResult::None;
    else if constexpr (std::is_same_v<R, std::string>) return DteResult::Text;
    else return DteResult::Int;
}

// Argument I of a call for a handler parameter of type P.
template <typename P, size_t I>
decltype(auto) Pick(const DteArgs& a) {
    if constexpr (std::is_same_v<std::remove_cvref_t<P>, std::string>) return (a.text[I]);
    else return a.num[I];
}

// The adapter of one handler: unpacks the converted arguments into its
// parameters and wraps its result.
template <auto Handler, typename Signature = decltype(Handler)>
struct Adapter;

// Matches non-const member functions of CVelmoraDlg. A handler declared const finds only the
// undefined primary template, and its row does not compile.
template <auto Handler, typename R, typename... P>
struct Adapter<Handler, R (CVelmoraDlg::*)(P...)> {
    // Seven is the size of the arrays in DteArgs and of DteBinding::args, so all of them have to
    // grow together.
    static_assert(sizeof...(P) <= 7, "a row carries at most seven arguments");

    template <size_t... I>
    static Variant Apply(CVelmoraDlg& d, const DteArgs& a, std::index_sequence<I...>) {
        if constexpr (std::is_void_v<R>) {
            (d.*Handler)(Pick<P, I>(a)...);
            return Variant::Empty();
        } else if constexpr (std::is_same_v<R, std::string>) {
            return Variant::Bstr((d.*Handler)(Pick<P, I>(a)...));
        } else {
            return Variant::Int((d.*Handler)(Pick<P, I>(a)...));
        }
    }
    // Has exactly the type of DteBinding::call; the index sequence made here has one number per
    // handler parameter.
    static Variant Call(CVelmoraDlg& d, const DteArgs& a) {
        return Apply(d, a, std::index_sequence_for<P...>{});
    }
    static constexpr DteBinding Bind(std::string_view name) {
        DteBinding b{name, DteKind::Method, &Call, nullptr, static_cast<int>(sizeof...(P)), {}, ResultKind<R>()};
        // The comma fold runs left to right, so args follows the parameter order. Slots past
        // argCount keep their zero value, and Binds does not look at them.
        size_t i = 0;
        ((b.args[i++] = ArgKind<P>()), ...);
        return b;
    }
};

template <auto Handler>
constexpr DteBinding Method(std::string_view name) {
    return Adapter<Handler>::Bind(name);
}

// The argument count and result here are placeholders; Binds skips both for a property row, and
// the reader chooses the type of its Variant itself.
constexpr DteBinding Property(std::string_view name, Variant (*read)(CVelmoraDlg&)) {
    return DteBinding{name, DteKind::Property, nullptr, read, 0, {}, DteResult::None};
}

// Works on a copy of the method binding, so the handler, argument list and result kind stay as
// Method deduced them.
constexpr DteBinding AlsoProperty(DteBinding method, Variant (*read)(CVelmoraDlg&)) {
    method.kind = DteKind::MethodAndProperty;
    method.read = read;
    return method;
}

// Answers that depend only on the job block, the same on any thread.
// Statuses are read with acquire: a worker stores its status last, with
// release, so a page that sees the final status also sees the results.
template <std::atomic<int32_t> JobState::*Field>
Variant JobStatus(const JobStatePtr& jobs) {
    return Variant::Int(((*jobs).*Field).load(std::memory_order_acquire));
}

Variant AlwaysTrue(const JobStatePtr&) { return Variant::Bool(true); }

Variant VersionText(const JobStatePtr&) { return Variant::Bstr(kVersionText); }

Variant XhResponse(const JobStatePtr& jobs) { return Variant::Bstr(jobs->XhResponse()); }

Variant UpMessage(const JobStatePtr& jobs) { return Variant::Bstr(UploadMessage(jobs)); }

// A property row read through the main window's job block.
template <Variant (*Read)(const JobStatePtr&)>
Variant ReadJobs(CVelmoraDlg& d) {
    // Wrapping the same function that serves as the any-thread answer keeps the two routes from
    // drifting apart.
    return Read(d.m_jobs);
}

// A row whose answer any thread may give.
constexpr DteBinding AnyThread(DteBinding b, Variant (*answer)(const JobStatePtr&)) {
    b.anyThread = answer;
    return b;
}

// The field is named once and feeds both routes, so a status row cannot read one field through the
// window and another from a worker thread.
template <std::atomic<int32_t> JobState::*Field>
constexpr DteBinding Status(std::string_view name) {
    return AnyThread(Property(name, ReadJobs<JobStatus<Field>>), JobStatus<Field>);
}

// Needs the window itself, so its row has no any-thread answer.
Variant ReadShareStatus(CVelmoraDlg& d) { return Variant::Bstr(d.ShareStatus()); }

// The command-line file is handed out once.
Variant ReadClFileName(CVelmoraDlg& d) {
    // A moved-from string has no guaranteed content; the clear makes sure that a second read gives
    // an empty name.
    std::string name = std::move(d.m_clFileName);
    d.m_clFileName.clear();
    return Variant::Bstr(std::move(name));
}

using D = CVelmoraDlg;
using J = JobState;

// Position is the key: entry 0, DTE_IsDTE, answers identifier 1. A new row must go in at the same
// place here and in kDteTable. An entry left off the end would be zero-filled and fail the name
// check below.
constexpr std::array<DteBinding, kDteCount> kBindings{{
    AnyThread(AlsoProperty(Method<&D::IsDTE>("DTE_IsDTE"), ReadJobs<AlwaysTrue>), AlwaysTrue),
    Method<&D::CloseWindow>("DTE_CloseWindow"),
    Method<&D::ShowModalDialog>("DTE_ShowModalDialog"),
    Method<&D::GetTEPhone>("DTE_GetTEPhone"),
    Method<&D::SetTEPhone>("DTE_SetTEPhone"),
    Method<&D::GetTENetwork>("DTE_GetTENetwork"),
    Method<&D::SetTENetwork>("DTE_SetTENetwork"),
    Method<&D::GetTEAid>("DTE_GetTEAid"),
    Method<&D::SetTEAid>("DTE_SetTEAid"),
    Method<&D::GetTENVCheck>("DTE_GetTENVCheck"),
    Method<&D::SetTENVCheck>("DTE_SetTENVCheck"),
    Method<&D::GetTETips>("DTE_GetTETips"),
    Method<&D::SetTETips>("DTE_SetTETips"),
    AnyThread(Method<&D::GetVersion>("DTE_GetVersion"), VersionText),
    Method<&D::GetDialogArgument>("DTE_GetDialogArgument"),
    Method<&D::SetDialogRetValue>("DTE_SetDialogRetValue"),
    Method<&D::ShowAboutBox>("DTE_ShowAboutBox"),
    Method<&D::ShowContact>("DTE_ShowContact"),
    Method<&D::ShowCompatibility>("DTE_ShowCompatibility"),
    Method<&D::ShowUsage>("DTE_ShowUsage"),
    Method<&D::NavigateURL>("DTE_NavigateURL"),
    Method<&D::MessageBox>("DTE_MessageBox"),
    Method<&D::MakeHttpRequest>("DTE_MakeHttpRequest"),
    Status<&J::m_xhStatus>("DTE_xhStatus"),
    AnyThread(Property("DTE_xhResponse", ReadJobs<XhResponse>), XhResponse),
    Method<&D::TranscodeMedia>("DTE_TranscodeMedia"),
    Status<&J::m_tsStatus>("DTE_tsStatus"),
    Method<&D::BuildWaveforms>("DTE_BuildWaveforms"),
    Status<&J::m_wfStatus>("DTE_wfStatus"),
    Status<&J::m_songLength>("DTE_songLength"),
    Method<&D::MakeRingtone>("DTE_MakeRingtone"),
    Status<&J::m_rtStatus>("DTE_rtStatus"),
    Method<&D::SelectMediaFile>("DTE_SelectMediaFile"),
    Method<&D::UploadRingtone>("DTE_UploadRingtone"),
    Status<&J::m_upStatus>("DTE_upStatus"),
    Method<&D::GrabAudioDataFromCD>("DTE_GrabAudioDataFromCD"),
    Status<&J::m_ripStatus>("DTE_ripStatus"),
    Property("DTE_clFileName", ReadClFileName),
    Method<&D::GetDrivesInfo>("DTE_GetDrivesInfo"),
    Method<&D::GetTracksInfo>("DTE_GetTracksInfo"),
    Method<&D::BreakAsyncOperation>("DTE_BreakAsyncOperation"),
    Method<&D::NormalizeAudio>("DTE_NormalizeAudio"),
    Status<&J::m_norStatus>("DTE_norStatus"),
    AnyThread(Property("DTE_upMessage", ReadJobs<UpMessage>), UpMessage),
    Method<&D::GetPeaks>("DTE_GetPeaks"),
    Method<&D::GetFailureInfo>("DTE_GetFailureInfo"),
    Method<&D::StartSharing>("DTE_StartSharing"),
    Method<&D::StopSharing>("DTE_StopSharing"),
    Property("DTE_shareStatus", ReadShareStatus),
    Method<&D::ShowInFolder>("DTE_ShowInFolder"),
    Method<&D::DecodeStretch>("DTE_DecodeStretch"),
    Method<&D::GetStreamInfo>("DTE_GetStreamInfo"),
    Method<&D::GetWaveformImage>("DTE_GetWaveformImage"),
}};

// A number answers a count or true/false row; text a text row; nothing a
// row without a result.
constexpr bool ResultFits(DteResult row, DteResult handler) {
    return row == handler || (row == DteResult::Bool && handler == DteResult::Int);
}

constexpr bool Binds(const DteRow& row, const DteBinding& b) {
    if (row.name != b.name || row.kind != b.kind) return false;
    if (b.kind == DteKind::Property) return true;
    // A method answered on any thread takes no arguments.
    if (b.anyThread && b.argCount != 0) return false;
    // The counts are compared before the loop, so it reads only slots that both sides have filled.
    // The row's argCount includes its optional arguments, so the handler must declare those too.
    if (row.argCount != b.argCount || !ResultFits(row.result, b.result)) return false;
    for (int i = 0; i < row.argCount; ++i)
        if (row.args[static_cast<size_t>(i)] != b.args[static_cast<size_t>(i)]) return false;
    return true;
}

// One check per row, so that a failure names the row ("with Id = ...").
template <size_t Id>
struct RowIsBound {
    static_assert(Binds(kDteTable[Id - 1], kBindings[Id - 1]),
                  "the binding at this position does not fit row Id of bridge/dte_table.h");
    // Reading this member is what makes the compiler instantiate the struct and so run its check.
    static constexpr bool value = true;
};

template <size_t... I>
constexpr bool AllRowsBound(std::index_sequence<I...>) {
    return (RowIsBound<I + 1>::value && ...);
}
// Without this use the templates above would never be instantiated and the table would go
// unchecked.
static_assert(AllRowsBound(std::make_index_sequence<kDteCount>{}));

}  // namespace

// The range is tested before the cast, since a negative identifier would become a huge index.
// Identifier 1 gives entry 0 and kDteCount the last one; the pointer stays valid for the whole
// run.
const DteBinding* DteBindingById(int id) {
    if (id < 1 || id > kDteCount) return nullptr;
    return &kBindings[static_cast<size_t>(id - 1)];
}

}  // namespace velmora
