import QtQuick
import Quillmere.Browse
import Quillmere.Controls

// A plot cut at `maxLines` lines with "Read More" / "Read Less". The toggle shows only when
// the text, laid out at the current width, runs past the maximum; a new width lays it out
// again.
Column {
    id: root

    property string text: ""
    property int maxLines: 4
    property string moreLabel: "Read More"
    property string lessLabel: "Read Less"
    property bool expanded: false
    // From the laid-out text at the maximum line count.
    readonly property bool needsExpansion: measure.truncated
    readonly property bool animated: !ControlStyle.animationsDisabled
    readonly property alias toggle: toggle

    spacing: 8
    visible: root.text !== ""
    height: visible ? implicitHeight : 0

    component PlotText: Text {
        width: root.width
        text: root.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: ControlStyle.fontFamily
        font.pixelSize: 18 * ControlStyle.textScale
        lineHeight: 1.5
        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.8)
    }

    Item {
        width: root.width
        height: root.expanded ? full.implicitHeight : collapsed.implicitHeight
        clip: true
        Behavior on height { enabled: root.animated; NumberAnimation { duration: 150 } }

        // Never drawn: the text at the maximum line count, to tell whether it is cut.
        PlotText {
            id: measure
            opacity: 0
            maximumLineCount: root.maxLines
            elide: Text.ElideRight
        }
        PlotText {
            id: collapsed
            objectName: "plotCollapsed"
            maximumLineCount: root.maxLines
            elide: Text.ElideRight
            opacity: root.expanded ? 0 : 1
            Behavior on opacity { enabled: root.animated; NumberAnimation { duration: 150 } }
        }
        PlotText {
            id: full
            objectName: "plotFull"
            opacity: root.expanded ? 1 : 0
            Behavior on opacity { enabled: root.animated; NumberAnimation { duration: 150 } }
        }
    }

    FocusableWidget {
        id: toggle
        objectName: "plotToggle"
        visible: root.needsExpansion
        focusColor: ControlStyle.primary
        onTap: root.expanded = !root.expanded
        Row {
            spacing: 4
            Text {
                objectName: "plotToggleLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: root.expanded ? root.lessLabel : root.moreLabel
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.primary
            }
            BrowseIcon {
                objectName: "plotToggleArrow"
                anchors.verticalCenter: parent.verticalCenter
                name: "expand"
                size: 22
                color: ControlStyle.primary
                rotation: root.expanded ? 180 : 0
                Behavior on rotation { enabled: root.animated; NumberAnimation { duration: 150 } }
            }
        }
    }
}
