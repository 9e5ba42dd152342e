#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace tavrix {

// What the user is shown of one side of a question: the file as it lies here or on the
// server. Unknown facts stay empty.
struct SftpFileFacts {
    std::optional<qint64> size;
    std::optional<QDateTime> modified;
};

// One question about a name: the name as it would be shown (from outside: the asker
// shows it as plain text, control characters escaped), where it lies, and both sides.
struct SftpConflict {
    QString name;
    // The local folder, or the remote path, the name belongs to.
    QString where;
    // "ours": the file on this computer (the existing local file, or the local copy).
    SftpFileFacts local;
    // "theirs": the file on the server (the one being downloaded, or the server's now).
    SftpFileFacts remote;
};

// A download's file name is taken in the download folder already.
enum class ExistingFileAnswer { Replace,
                                KeepBoth,
                                Skip };
// A folder download's folder name is taken.
enum class ExistingFolderAnswer { Merge,
                                  KeepBoth,
                                  Cancel };
// While merging, a file of the same name is in the folder.
enum class MergeFileAnswer { Replace,
                             Skip,
                             ReplaceAll,
                             SkipAll };
// A saved copy is to be written back, but the server's file changed since it was downloaded.
enum class ServerChangedAnswer { Overwrite,
                                 KeepServer,
                                 Later };
// A file is opened again while its copy holds edits the server has not got.
enum class ReopenAnswer { OpenMyCopy,
                          DownloadAgain,
                          Cancel };

// The questions the SFTP transfers and the remote editing ask before anything of the
// user's is replaced. The desktop screens install dialogs; tests install a script. An
// answer may take as long as the user needs; the asking work waits and replaces nothing
// meanwhile. This base answers without asking, always keeping what is there: for where
// no one can be asked.
class SftpQuestions {
public:
    virtual ~SftpQuestions() = default;

    virtual QCoro::Task<ExistingFileAnswer> existingFile(SftpConflict conflict)
    {
        (void)conflict;
        co_return ExistingFileAnswer::KeepBoth;
    }
    virtual QCoro::Task<ExistingFolderAnswer> existingFolder(SftpConflict conflict)
    {
        (void)conflict;
        co_return ExistingFolderAnswer::KeepBoth;
    }
    virtual QCoro::Task<MergeFileAnswer> mergeFile(SftpConflict conflict)
    {
        (void)conflict;
        co_return MergeFileAnswer::Skip;
    }
    virtual QCoro::Task<ServerChangedAnswer> serverChanged(SftpConflict conflict)
    {
        (void)conflict;
        co_return ServerChangedAnswer::Later;
    }
    virtual QCoro::Task<ReopenAnswer> reopenEdited(SftpConflict conflict)
    {
        (void)conflict;
        co_return ReopenAnswer::OpenMyCopy;
    }
};

} // namespace tavrix
