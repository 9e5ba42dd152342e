#include "OldDataFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace tavrix {

namespace {

enum class Read { Missing,
                  Empty,
                  Object,
                  Damaged };

struct Loaded {
    Read read = Read::Missing;
    QJsonObject object;
};

Loaded readObject(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return {Read::Missing, {}};
    if (!file.open(QIODevice::ReadOnly))
        return {Read::Damaged, {}};
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().isEmpty())
        return {Read::Empty, {}};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {Read::Damaged, {}};
    return {Read::Object, document.object()};
}

} // namespace

OldDataFile &OldDataFile::instance()
{
    static OldDataFile file;
    return file;
}

QString OldDataFile::defaultPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(FileName);
}

QString OldDataFile::backupPath(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".bak"));
}

void OldDataFile::load(const QString &path)
{
    m_path = path;
    m_loaded = true;
    const Loaded main = readObject(m_path);
    if (main.read != Read::Damaged) {
        m_content = main.object;
        return;
    }
    qWarning().noquote() << "The previous release's data file cannot be read as a JSON object; its copy is read instead.";
    const Loaded copy = readObject(backupPath(m_path));
    m_content = copy.object;
    if (copy.read == Read::Damaged)
        qWarning().noquote() << "The copy of the previous release's data file cannot be read either.";
}

} // namespace tavrix
