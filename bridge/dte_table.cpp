#include "bridge/dte_table.h"

namespace velmora {
namespace {

using K = DteKind;
using A = DteArg;
using R = DteResult;
constexpr A T = A::Text;
constexpr A I = A::Int;

constexpr std::array<DteRow, kDteCount> kTable{{
    {"DTE_IsDTE", K::MethodAndProperty, 0, {}, R::Bool},
    {"DTE_CloseWindow", K::Method, 0, {}, R::None},
    {"DTE_ShowModalDialog", K::Method, 7, {T, T, T, I, I, I, I}, R::Text},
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
    {"DTE_ShowCompatibility", K::Method, 0, {}, R::Text},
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
}};

}  // namespace

const std::array<DteRow, kDteCount>& DteTable() { return kTable; }

const DteRow* DteRowById(int id) {
    if (id < 1 || id > kDteCount) return nullptr;
    return &kTable[static_cast<size_t>(id - 1)];
}

int DteIdByName(std::string_view name) {
    for (size_t i = 0; i < kTable.size(); ++i)
        if (kTable[i].name == name) return static_cast<int>(i) + 1;
    return -1;
}

}  // namespace velmora
