#pragma once

#include "core/model/CertificateModel.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>

class QVBoxLayout;

namespace tavrix {

class CertificateServiceLogic;
class BlurredDialog;

// The "证书管理" tab: the stored private keys with add, edit and delete, stored at once.
class CertificateContent : public QWidget {
    Q_OBJECT
public:
    explicit CertificateContent(QWidget *parent = nullptr);

    BlurredDialog *showAddCertificateDialog();
    BlurredDialog *showEditCertificateDialog(const std::shared_ptr<CertificateModel> &certificate);

private:
    void fillList();
    BlurredDialog *showCertificateDialog(const std::shared_ptr<CertificateModel> &certificate);

    std::shared_ptr<CertificateServiceLogic> m_certificateServiceLogic;
    QVBoxLayout *m_list;
};

} // namespace tavrix
