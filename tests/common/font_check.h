#pragma once

// One typeface everywhere: the shown text items of a scene and the family each one draws with.
#include <QFont>
#include <QQuickItem>
#include <QString>
#include <QStringList>

namespace fontcheck {

// "<text>: <family>" for every shown Text, TextInput or TextEdit below `root` whose family is
// not `family` (empty when all of them use it). `seen` counts the texts looked at.
inline QStringList textsInOtherFamilies(QQuickItem *root, const QString &family, int *seen = nullptr)
{
    QStringList out;
    int count = 0;
    QList<QQuickItem *> todo{root};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeFirst();
        if (!item || !item->isVisible() || item->opacity() <= 0)
            continue;
        if (item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
            ++count;
            const QFont font = item->property("font").value<QFont>();
            if (font.family() != family)
                out.append(item->property("text").toString().left(40) + QStringLiteral(": ") + font.family());
        }
        todo += item->childItems();
    }
    if (seen)
        *seen = count;
    return out;
}

} // namespace fontcheck
