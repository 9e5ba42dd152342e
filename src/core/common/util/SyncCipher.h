#pragma once

#include "platform/common/Result.h"

#include <QCoroTask>
#include <QLatin1String>
#include <QString>

// The cipher of cloud-sync snapshots. A snapshot travels as
//   SnapshotPrefix + Base64(salt 16 ‖ nonce 12 ‖ AES-256-GCM ciphertext ‖ tag 16)
// of its UTF-8 JSON text, the key being PBKDF2-HMAC-SHA256 of the sync password's UTF-8
// bytes over that salt. The sync password never leaves this computer; a fresh salt and
// nonce per snapshot and the tag mean a stolen snapshot can be attacked only by slow
// password guessing and cannot be altered unseen. Both directions run the derivation and
// the cipher on the thread pool: awaiting them never blocks the UI thread.
namespace tavrix::SyncCipher {

inline constexpr QLatin1String SnapshotPrefix("TVX2");

// PBKDF2 rounds for every snapshot this program writes and reads. The count is not
// stored in the snapshot, so both sides must use the same; tests pass a smaller one.
inline constexpr int KeyIterations = 600'000;

// The encrypted text of plainText under syncPassword; two calls never give the same
// text. Fails only on an internal cipher failure (or an iteration count below 1), which
// the caller reports.
QCoro::Task<Result<QString>> encryption(QString syncPassword, QString plainText,
                                        int iterations = KeyIterations);

// The plain text of an encrypted snapshot. Any failure (not this format, not Base64,
// too short, wrong password, a changed byte) shows the warning toast "同步失败" /
// "信息解密失败，请检查同步密码是否正确" once and gives "".
QCoro::Task<QString> decode(QString syncPassword, QString content,
                            int iterations = KeyIterations);

} // namespace tavrix::SyncCipher
