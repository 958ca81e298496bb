#pragma once
// The fixed table of script names.  A name's dispatch identifier is its
// 1-based position; pages and script engines may cache identifiers.
#include <array>
#include <string_view>

namespace velmora {

enum class DteKind { Method, Property, MethodAndProperty };
enum class DteArg { Text, Int };
enum class DteResult { None, Text, Int, Bool };

struct DteRow {
    std::string_view name;
    DteKind kind;
    int argCount;
    std::array<DteArg, 7> args;
    DteResult result;
    // How many of the last arguments a page may leave out (they then read
    // as 0 or empty text).
    int optionalCount = 0;
    // The call opens a page dialog and answers when it has ended.  Its web
    // process keeps running meanwhile (the dialog's page may share it), and
    // the program may open the dialog while this call waits.
    bool opensPageDialog = false;
};

// The 43 names of the page interface, and after them the names this
// program adds (identifiers from 44 on).
constexpr int kDteCount = 53;

namespace dte_table_detail {
using K = DteKind;
using A = DteArg;
using R = DteResult;
constexpr A T = A::Text;
constexpr A I = A::Int;

inline constexpr std::array<DteRow, kDteCount> kRows{{
    {"DTE_IsDTE", K::MethodAndProperty, 0, {}, R::Bool},
    {"DTE_CloseWindow", K::Method, 0, {}, R::None},
    {"DTE_ShowModalDialog", K::Method, 7, {T, T, T, I, I, I, I}, R::Text, 0, true},
    {"DTE_GetTEPhone", K::Method, 0, {}, R::Text},
    {"DTE_SetTEPhone", K::Method, 1, {T}, R::None},
    {"DTE_GetTENetwork", K::Method, 0, {}, R::Text},
    {"DTE_SetTENetwork", K::Method, 1, {T}, R::None},
    {"DTE_GetTEAid", K::Method, 0, {}, R::Text},
    {"DTE_SetTEAid", K::Method, 1, {T}, R::None},
    {"DTE_GetTENVCheck", K::Method, 0, {}, R::Text},
    {"DTE_SetTENVCheck", K::Method, 1, {T}, R::None},
    {"DTE_GetTETips", K::Method, 0, {}, R::Text},
    {"DTE_SetTETips", K::Method, 1, {T}, R::None},
    {"DTE_GetVersion", K::Method, 0, {}, R::Text},
    {"DTE_GetDialogArgument", K::Method, 0, {}, R::Text},
    {"DTE_SetDialogRetValue", K::Method, 1, {T}, R::None},
    {"DTE_ShowAboutBox", K::Method, 0, {}, R::None},
    {"DTE_ShowContact", K::Method, 0, {}, R::None},
    {"DTE_ShowCompatibility", K::Method, 0, {}, R::Text, 0, true},
    {"DTE_ShowUsage", K::Method, 0, {}, R::None},
    {"DTE_NavigateURL", K::Method, 1, {T}, R::None},
    {"DTE_MessageBox", K::Method, 2, {T, I}, R::Int},
    {"DTE_MakeHttpRequest", K::Method, 1, {T}, R::Bool},
    {"DTE_xhStatus", K::Property, 0, {}, R::Int},
    {"DTE_xhResponse", K::Property, 0, {}, R::Text},
    {"DTE_TranscodeMedia", K::Method, 3, {T, T, T}, R::Bool},
    {"DTE_tsStatus", K::Property, 0, {}, R::Int},
    {"DTE_BuildWaveforms", K::Method, 1, {T}, R::Bool},
    {"DTE_wfStatus", K::Property, 0, {}, R::Int},
    {"DTE_songLength", K::Property, 0, {}, R::Int},
    // Fade in and fade out lengths last, for pages that know them.
    {"DTE_MakeRingtone", K::Method, 6, {T, T, I, I, I, I}, R::Bool, 2},
    {"DTE_rtStatus", K::Property, 0, {}, R::Int},
    {"DTE_SelectMediaFile", K::Method, 0, {}, R::Text},
    {"DTE_UploadRingtone", K::Method, 2, {T, T}, R::Bool},
    {"DTE_upStatus", K::Property, 0, {}, R::Int},
    {"DTE_GrabAudioDataFromCD", K::Method, 3, {T, T, T}, R::Bool},
    {"DTE_ripStatus", K::Property, 0, {}, R::Int},
    {"DTE_clFileName", K::Property, 0, {}, R::Text},
    {"DTE_GetDrivesInfo", K::Method, 0, {}, R::Text},
    {"DTE_GetTracksInfo", K::Method, 1, {I}, R::Text},
    {"DTE_BreakAsyncOperation", K::Method, 0, {}, R::Bool},
    {"DTE_NormalizeAudio", K::Method, 1, {T}, R::Bool},
    {"DTE_norStatus", K::Property, 0, {}, R::Int},
    // Why the last upload failed, one sentence; empty otherwise.
    {"DTE_upMessage", K::Property, 0, {}, R::Text},
    // The waveform's peaks of a stretch of a WAV file
    // (start and end in hundredths as decimal text, a fraction allowed).
    {"DTE_GetPeaks", K::Method, 4, {T, T, T, I}, R::Text},
    // Why the last job of a kind ("ts", "wf", "rt", "nor") failed:
    // "<cause>:::<path>" or empty.
    {"DTE_GetFailureInfo", K::Method, 1, {T}, R::Text},
    // Hands a file to a phone on the same network: a JSON text with its
    // addresses and their QR codes, or with the reason it cannot.
    {"DTE_StartSharing", K::Method, 1, {T}, R::Text},
    {"DTE_StopSharing", K::Method, 0, {}, R::None},
    // How sharing goes, as JSON: time left, why it ended, who fetched it.
    {"DTE_shareStatus", K::Property, 0, {}, R::Text},
    // Shows a file selected in the file manager.
    {"DTE_ShowInFolder", K::Method, 1, {T}, R::Bool},
    // While the song is read: a stretch of it (source, working WAV, start and
    // end in hundredths) decoded ahead for its peaks; and, as JSON, the
    // length ffmpeg reported, how much the WAV holds and that stretch.
    {"DTE_DecodeStretch", K::Method, 4, {T, T, I, I}, R::Bool},
    {"DTE_GetStreamInfo", K::Method, 1, {T}, R::Text},
    // The waveform picture the waveform job leaves for the WAV at a zoom
    // factor (1 the whole song), or empty for a zoom it does not draw.
    {"DTE_GetWaveformImage", K::Method, 2, {T, I}, R::Text},
}};

}  // namespace dte_table_detail

// The rows in identifier order.  In the header rather than the .cpp so that
// what binds each row to its handler is checked against it at compile time.
inline constexpr const std::array<DteRow, kDteCount>& kDteTable = dte_table_detail::kRows;

// Row of identifier `id` (1..kDteCount), or nullptr.
const DteRow* DteRowById(int id);
// Identifier of an exactly matching name, or -1.
int DteIdByName(std::string_view name);
const std::array<DteRow, kDteCount>& DteTable();

}  // namespace velmora
