#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Names and paths a server gives as bytes (SFTP names, the entries of an archive it
// packed) carried as text without losing a byte. Valid UTF-8 reads as its characters; each
// byte of a part that is not valid UTF-8 becomes the lone low surrogate U+DC00 + byte,
// which no valid UTF-8 can yield, so toBytes gives back exactly the bytes fromBytes was
// given. For a name that is valid UTF-8 the text is the ordinary one, and toBytes is
// toUtf8: typed and joined text needs no care.
//
// Such a text addresses the server's file; it is never shown or used as a local name as it
// is: shown() gives the form to read, decoded by the host's character set where the bytes
// are not UTF-8.
namespace tavrix::codec::WireText {

QString fromBytes(QByteArrayView bytes);
QByteArray toBytes(QStringView text);

// Whether the text holds bytes that are not UTF-8.
bool holdsRawBytes(QStringView text);

// The text as the user reads it, one "/"-separated segment at a time: a segment that is
// valid UTF-8 as it is; else decoded by the host's encoding (a name of the terminal
// encodings, as the terminal of that host uses it) when every byte is a character there; else its
// UTF-8 parts as they are and every other byte as "<0xHH>". Not made safe for one line:
// control and direction characters stay for the caller's safeLine.
QString shown(QStringView text, const QString &encodingName);

} // namespace tavrix::codec::WireText
