/*
 * A fixed table of named file-name rule presets, looked up by key without regard to letter case,
 * turned into enabled wildcard rules and put at the head of a task's filter list. FindFilterPreset
 * walks the table, PresetRule copies a preset's include or exclude type and its masks into a new
 * rule, and InsertFilterOnTop places that rule first.
 */
#include "model/task/FilterPresets.h"

#include <strings.h>

namespace qb {

const std::vector<TFilterPreset>& FilterPresets() {
    // Built on the first call and never changed afterward, so the pointers FindFilterPreset hands
    // out stay valid for the life of the process. Each entry gives the key, the caption, the
    // caption's string id, include or exclude, and the masks separated by semicolons.
    static const std::vector<TFilterPreset> presets = {
        {"all", "All Files (*.*)", "strFilterPresetAllInclude", fitInclude, "*.*"},
        {"office", "MS Office (tm) Documents (XLS, DOC, PPT, PUB, MPP, VSD, WPS)",
         "strFilterPresetOffice", fitInclude, "*.XLS;*.DOC;*.PPT;*.PUB;*.MPP;*.VSD;*.WPS"},
        {"documents", "General Documents (TXT, RTF, XML, VCF)", "strFilterPresetDocuments",
         fitInclude, "*.TXT;*.RTF;*.XML;*.VCF"},
        {"internet", "Internet Documents (HTML, HTM, ASP, PHP, XML)", "strFilterPresetInternet",
         fitInclude, "*.HTML;*.HTM;*.ASP;*.PHP;*.XML"},
        {"graphics", "Graphic Files (JPEG, JPG, GIF, BMP, PNG, RAW, CDR, PSD, PSP, FLA)",
         "strFilterPresetGraphics", fitInclude,
         "*.JPEG;*.JPG;*.GIF;*.BMP;*.PNG;*.RAW;*.CDR;*.PSD;*.PSP;*.FLA"},
        {"audio", "Audio Files (MP3, M3U, WMA, WAV, OGG, MIDI, MID, RA)", "strFilterPresetAudio",
         fitInclude, "*.MP3;*.M3U;*.WMA;*.WAV;*.OGG;*.MIDI;*.MID;*.RA"},
        {"video", "Video Files (AVI, MOV, ASF, WMV, WM, MPG, MPE, MPEG, MP4, 3GP, RM)",
         "strFilterPresetVideo", fitInclude,
         "*.AVI;*.MOV;*.ASF;*.WMV;*.WM;*.MPG;*.MPE;*.MPEG;*.MP4;*.3GP;*.RM"},
        {"exclude-all", "All Files (*.*)", "strFilterPresetAllExclude", fitExclude, "*.*"},
        {"temporary", "Temporary files - General (TMP, BAK)", "strFilterPresetTemporary",
         fitExclude, "*.TMP;*.BAK"},
        {"visual-studio",
         "Temporary files - Visual Studio (APS, IDB, PDB, ILK, PCH, PBI, PBO, PBT, MAP, PLG)",
         "strFilterPresetVisualStudio", fitExclude,
         "*.APS;*.IDB;*.PDB;*.ILK;*.PCH;*.PBI;*.PBO;*.PBT;*.MAP;*.PLG"},
        {"delphi", "Temporary files - Delphi (~???, DPP)", "strFilterPresetDelphi", fitExclude,
         "*.~???;*.DPP"},
        {"executables", "Executable Files (EXE, CMD, BAT, COM)", "strFilterPresetExecutables",
         fitExclude, "*.EXE;*.CMD;*.BAT;*.COM"},
    };
    return presets;
}

const TFilterPreset* FindFilterPreset(const std::string& key) {
    for (const TFilterPreset& preset : FilterPresets())
        if (strcasecmp(preset.Key, key.c_str()) == 0) return &preset;
    return nullptr;
}

TTaskFilterItem PresetRule(const TFilterPreset& preset) {
    TTaskFilterItem rule;
    rule.Enabled = true;
    rule.FilterType = preset.Type;
    rule.FilterKind = fikFileName;
    rule.fnKind = fnkWildcard;
    rule.fnWildcard = preset.Masks;
    return rule;
}

void InsertFilterOnTop(TTaskFiltersList& list, const TTaskFilterItem& rule) {
    // Inserting at begin() moves every existing rule down by one place; a rule equal to one
    // already in the list is added again.
    list.insert(list.begin(), rule);
}

}  // namespace qb
