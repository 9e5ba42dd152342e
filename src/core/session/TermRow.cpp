/*
 * Keeps tab keys and models in two parallel lists, where index i stands for the same tab in both.
 * Adding and removing therefore touch both lists before notify() runs, so observers find them in
 * step.
 */
#include "TermRow.h"

namespace tavrix {

std::shared_ptr<TermModel> TermRow::value(const QString &key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : m_models.at(i);
}

void TermRow::insert(const QString &key, std::shared_ptr<TermModel> model)
{
    const qsizetype i = indexOf(key);
    if (i >= 0) {
        m_models[i] = std::move(model);
    } else {
        m_keys.append(key);
        m_models.append(std::move(model));
    }
    notify();
}

bool TermRow::remove(const QString &key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return false;
    m_keys.removeAt(i);
    m_models.removeAt(i);
    notify();
    return true;
}

} // namespace tavrix
