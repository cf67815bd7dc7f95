#pragma once

#include <QList>
#include <QString>

#include <optional>

// The state of one step of a diagnosis.
enum class DiagnosisStatus { Pending, InProgress, Success, Warning, Failure };

// One step of a diagnosis, immutable: copyWith gives a new step.
struct DiagnosisStep {
    QString id;
    QString title;
    QString description;
    DiagnosisStatus status = DiagnosisStatus::Pending;
    std::optional<QString> resultMessage;
    std::optional<QString> technicalDetails;

    // The new status; texts given replace the old ones, missing ones are kept.
    DiagnosisStep copyWith(DiagnosisStatus newStatus, std::optional<QString> message = std::nullopt,
                           std::optional<QString> details = std::nullopt) const
    {
        DiagnosisStep step = *this;
        step.status = newStatus;
        if (message)
            step.resultMessage = std::move(message);
        if (details)
            step.technicalDetails = std::move(details);
        return step;
    }

    bool operator==(const DiagnosisStep &) const = default;
};

using DiagnosisSteps = QList<DiagnosisStep>;

// The list with the step of `id` replaced by its copyWith; every other step is kept.
DiagnosisSteps updateStep(const DiagnosisSteps &steps, const QString &id, DiagnosisStatus status,
                          std::optional<QString> message = std::nullopt, std::optional<QString> details = std::nullopt);

// "pending", "inProgress", "success", "warning", "failure".
QString diagnosisStatusName(DiagnosisStatus status);
