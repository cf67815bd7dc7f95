#pragma once

#include <QStringList>
#include <QVariant>

#include <optional>

// The file picker's allowed extensions (".srt") as QML sets and reads them: null means any.
namespace PickerExtensions {

inline std::optional<QStringList> fromVariant(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toStringList();
}

inline QVariant toVariant(const std::optional<QStringList> &extensions)
{
    return extensions ? QVariant(*extensions) : QVariant();
}

} // namespace PickerExtensions
