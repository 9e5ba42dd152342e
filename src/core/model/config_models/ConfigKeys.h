#pragma once

#include <QString>

namespace tavrix {

// The names of the settings, each spelt here once; every reader and writer of a setting
// names it through these. Their defaults, kinds and ranges are in the defaults table
// (ConfigState::getDefaultConfigs).
namespace ConfigKeys {
inline QString shortcuts() { return QStringLiteral("shortcuts"); }
inline QString isFirstRun() { return QStringLiteral("is_first_run"); }
inline QString isImportOldData() { return QStringLiteral("is_import_old_data"); }
inline QString synPwd() { return QStringLiteral("syn_pwd"); }
inline QString rightClickFunc() { return QStringLiteral("right_click_func"); }
inline QString syncTime() { return QStringLiteral("sync_time"); }
inline QString termFontSize() { return QStringLiteral("term_font_size"); }
inline QString selectCopy() { return QStringLiteral("select_copy"); }
inline QString sftpAutoFollow() { return QStringLiteral("sftp_auto_follow"); }
inline QString termCommandTips() { return QStringLiteral("term_command_tips"); }
inline QString openSync() { return QStringLiteral("open_sync"); }
inline QString termAutoCloseMenu() { return QStringLiteral("term_auto_close_menu"); }
inline QString termAutoOpenPanel() { return QStringLiteral("term_auto_open_panel"); }
inline QString fontFamilyTerm() { return QStringLiteral("font_family_term"); }
inline QString themeModel() { return QStringLiteral("theme_model"); }
inline QString fontFamily() { return QStringLiteral("font_family"); }
inline QString sftpDownloadPath() { return QStringLiteral("sftp_download_path"); }
} // namespace ConfigKeys

} // namespace tavrix
