#pragma once

#include "core/model/command_market/CommandMarketModel.h"

#include <QColor>

#include <functional>

namespace tavrix {

class BlurredDialog;

// The market page's dialogs, each over the main window, returning at once, all drawn on
// the market's dark box colour with white text.
namespace command_market_dialogs {

inline const QColor DialogBackground = QColor::fromRgba(0xFF141718);

// "命令预览": the entry's command, read-only, as a bash script in the text editor's
// light scheme at size 16, 600 wide and at most 400 high; "关闭" closes it.
BlurredDialog *openPreview(const CommandMarketModel &entry);
// "下载命令": "确定要下载该命令吗？", the link to the agreement, "取消" and "确定";
// "确定" closes the dialog and then runs onConfirm.
BlurredDialog *openDownloadConfirm(std::function<void()> onConfirm);
// "命令下载协议": the three paragraphs and "已了解".
BlurredDialog *openAgreement();
// "确认": "确定要从命令市场中删除分享的命令吗？", "取消" and "确定" (closes, then onConfirm).
BlurredDialog *openRemoveConfirm(std::function<void()> onConfirm);

} // namespace command_market_dialogs

} // namespace tavrix
