#pragma once

#include "presentation/screens/home/home_items.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

// The hub's cards for the view: each card's item, its section state and whether it is the
// focused one. Rows are replaced in place; only a change of the card count resets the model.
class HomeCardModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home hub")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        SubtitleRole,
        IconRole,
        RouteRole,
        ColorRole,
        CountTextRole,
        SyncTextRole,
        HasSectionRole,
        FocusedRole,
        NeedsDownloadRole,
        QueuedRole,
        DownloadingRole,
        FailedRole,
        SyncingRole,
        ProgressRole,
        // "progress", "queued", "failed", "needsDownload", "subtitle" or "compact"
        LineKindRole,
        LineTextRole,
        // "", "download", "retry" or "queued"
        BadgeRole,
        SpinnerRole,
        DebugLabelRole,
    };
    Q_ENUM(Role)

    struct Card {
        HomeItem item;
        HomeCardState state;
        bool focused = false;
    };

    explicit HomeCardModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // `compactWindow`: the two count and sync lines replace the subtitle.
    void setCards(QList<Card> cards, bool compactWindow);
    const QList<Card> &cards() const { return m_cards; }
    const Card *card(int index) const;
    // The line under a card's title as the view shows it.
    QString lineKind(int index) const;
    QString lineText(int index) const;

signals:
    void countChanged();

private:
    QList<Card> m_cards;
    bool m_compact = false;
};
