#pragma once

#include "presentation/providers/epg/epg_grid_state.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class EpgGridNotifier;

// The guide grid's rows: one per channel of the shown list, each with its channel and the
// programme blocks placed along the time line (computed here, drawn by the view). Follows the
// grid state: a new channel list resets the model, a new window or zoom changes every row's
// blocks, and new programmes change only the rows whose programmes changed. Whether a block
// is live is decided at `now` (refreshed by the screen).
class EpgGridRowModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the guide screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ChannelIdRole = Qt::UserRole + 1,
        ChannelNameRole,
        LogoUrlRole,
        GuideIdRole,
        // [{programId, x, width, title, time, live}] of the drawn programmes, in start order.
        BlocksRole,
    };

    explicit EpgGridRowModel(QObject *parent = nullptr);

    void setNotifier(EpgGridNotifier *notifier);
    void setScale(double scale);
    double scale() const { return m_scale; }
    void setNow(const QDateTime &now);
    QDateTime now() const { return m_now; }

    int count() const { return int(m_state.filteredChannels().size()); }
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The blocks of one row, as BlocksRole gives them.
    QVariantList blocksOf(int row) const;
    // Rows whose blocks were announced as changed since the last call (tests).
    int takeChangedRowCount();

signals:
    void countChanged();

private:
    void follow();
    void rebuildGuideRows();
    void allBlocksChanged();

    QPointer<EpgGridNotifier> m_notifier;
    EpgGridState m_state;
    QHash<QString, QList<int>> m_rowsOfGuide;
    double m_scale = 1.0;
    QDateTime m_now;
    int m_changedRows = 0;
};
