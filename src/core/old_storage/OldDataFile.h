#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace tavrix {

// The key-value file of the previous release: one JSON object in the user's Documents
// folder. It is loaded once at start and only ever read; this release never writes it,
// so a user can go back to the previous release with the file as it was.
class OldDataFile {
public:
    // The name the previous release gave its file in the Documents folder.
    static inline const QString FileName = QStringLiteral("TavrixStorage.json");

    // The one handle of the running program.
    static OldDataFile &instance();

    // Documents folder + FileName.
    static QString defaultPath();
    // The copy the previous release kept beside its file: same base name, ".bak".
    static QString backupPath(const QString &path);

    // Reads the file into memory. A missing or empty file is the empty object; a file that
    // is not a JSON object is replaced by its copy, and by the empty object when the copy
    // is missing or not one either. Never fails, never writes.
    void load(const QString &path = defaultPath());

    bool isLoaded() const { return m_loaded; }
    const QString &path() const { return m_path; }
    const QJsonObject &content() const { return m_content; }
    // The member of that name, undefined when the file has none.
    QJsonValue read(const QString &key) const { return m_content.value(key); }

private:
    QJsonObject m_content;
    QString m_path;
    bool m_loaded = false;
};

} // namespace tavrix
