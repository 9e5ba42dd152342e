#pragma once

#include "platform/zmodem/ZmodemFileInfo.h"

#include <QString>

#include <functional>
#include <optional>

namespace tavrix {

// The questions a ZMODEM transfer asks the user. The terminal's view answers them with
// the system's folder and file dialogs; tests answer from a script. Each request is
// answered exactly once, at once or later, with nothing when the user cancelled. An
// answer that comes after the transfer has ended is ignored.
class ZmodemFilePicker {
public:
    using Answer = std::function<void(std::optional<QString> path)>;

    virtual ~ZmodemFilePicker() = default;

    // The folder to save one offered file in ("sz" on the remote).
    virtual void pickFolder(const zmodem::FileInfo &offer, Answer answer) = 0;
    // The one local file to send ("rz" on the remote).
    virtual void pickFile(Answer answer) = 0;
    // Something of the offered file's name is in the chosen folder already (path): true
    // replaces it, false keeps it and skips the offer. Keeping is the answer of a picker
    // that cannot ask.
    virtual void confirmReplace(const QString &path, std::function<void(bool replace)> answer)
    {
        (void)path;
        answer(false);
    }
};

} // namespace tavrix
