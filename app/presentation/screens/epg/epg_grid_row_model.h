#pragma once

#include "presentation/providers/epg/epg_grid_state.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class EpgGridNotifier;

// One drawn programme block of a row.
struct EpgBlock {
    QString programId;
    double x = 0;
    double width = 0;
    QString title;
    QString time;
    bool live = false;
    friend bool operator==(const EpgBlock &, const EpgBlock &) = default;
};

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
    QList<EpgBlock> blockItemsOf(int row) const;
    // Rows whose blocks were announced as changed since the last call (tests).
    int takeChangedRowCount();

signals:
    void countChanged();

private:
    void follow();
    void rebuildGuideRows();
    void allBlocksChanged();
    QString timeTextOf(const EpgProgram &p, qint64 start, qint64 end) const;

    static constexpr int kTimeTextCache = 4096;

    // The window's ends and `now` as UTC milliseconds: a local date-time asks the C library (and
    // the zone file) again on each conversion, and every row is placed at each window move.
    void takeTimes();

    QPointer<EpgGridNotifier> m_notifier;
    EpgGridState m_state;
    qint64 m_windowStartMs = 0;
    qint64 m_windowEndMs = 0;
    QHash<QString, QList<int>> m_rowsOfGuide;
    double m_scale = 1.0;
    QDateTime m_now;
    qint64 m_nowMs = 0;
    int m_changedRows = 0;
    // "HH:mm - HH:mm" by start and end.
    mutable QHash<std::pair<qint64, qint64>, QString> m_timeTexts;
};

// The blocks of one row for a view's repeater, in start order. Follows its row of the row model
// and updates in place: a block that stays is changed (a window move changes positions only),
// so its texts are not laid out again; the delegate of a block that goes shows one that comes,
// so a window move makes and destroys no delegate.
class EpgRowBlocks : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(EpgGridRowModel *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int row READ row WRITE setRow NOTIFY rowChanged)

public:
    enum Role { ProgramIdRole = Qt::UserRole + 1, XRole, WidthRole, TitleRole, TimeRole, LiveRole };

    explicit EpgRowBlocks(QObject *parent = nullptr);

    EpgGridRowModel *source() const { return m_source; }
    void setSource(EpgGridRowModel *source);
    int row() const { return m_row; }
    void setRow(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<EpgBlock> &items() const { return m_items; }
    // The programme whose block covers a position of the strip ("" for none).
    Q_INVOKABLE QString programAt(qreal x) const;
    // Delegates made and destroyed so far (tests).
    int insertedCount() const { return m_inserted; }
    int removedCount() const { return m_removed; }
    // Delegates that went on to show another programme (tests).
    int reusedCount() const { return m_reused; }

signals:
    void sourceChanged();
    void rowChanged();

private:
    void refresh();
    void apply(const QList<EpgBlock> &next);
    // One block's new content, announced with the roles that changed.
    void set(int at, const EpgBlock &block);
    static QList<int> changedRoles(const EpgBlock &a, const EpgBlock &b);

    QPointer<EpgGridRowModel> m_source;
    int m_row = -1;
    QList<EpgBlock> m_items;
    int m_inserted = 0;
    int m_removed = 0;
    int m_reused = 0;
};
