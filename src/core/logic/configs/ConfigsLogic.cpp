#include "ConfigsLogic.h"

namespace tavrix {

QCoro::Task<void> ConfigsLogic::checkUpdate(bool manual)
{
    Q_UNUSED(manual);
    ++m_checkUpdateCalls;
    co_return;
}

} // namespace tavrix
