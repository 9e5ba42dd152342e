#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class QPushButton;

namespace tavrix {

class ActiveStatusServiceLogic;
class FullScreenOverlayWidget;

// The offer of a downloaded release, the content of a 300 × 450 overlay: the release
// note and "取消", "跳过" (never offer this release again) and "安装". The installer is
// started only when its code signature verifies; where it cannot be verified the file is
// shown in its folder instead, so the user decides.
class UpdateVersion : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 300;
    static constexpr int Height = 450;

    UpdateVersion(QString filePath, qint64 versNum, QString note, QWidget *parent = nullptr);

    // Shows the offer over the application's window.
    static FullScreenOverlayWidget *showOffer(const QString &filePath, qint64 versNum, const QString &note);

    // The publisher the installer's signature must name: TAVRIX_INSTALLER_PUBLISHER, else
    // our own name.
    static QString expectedPublisher();

    void cancel();
    void skip();
    void install();

    QString filePath() const { return m_filePath; }
    qint64 versNum() const { return m_versNum; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *skipButton() const { return m_skip; }
    QPushButton *installButton() const { return m_install; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static void removeNewestOverlay();

    QString m_filePath;
    qint64 m_versNum;
    std::shared_ptr<ActiveStatusServiceLogic> m_activeStatusServiceLogic;
    QPushButton *m_cancel;
    QPushButton *m_skip;
    QPushButton *m_install;
};

} // namespace tavrix
