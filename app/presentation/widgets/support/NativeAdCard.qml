import QtQuick
import Quillmere.Controls
import Quillmere.Support

// The house card of the hub: nothing (and no room) while advertising is off, as it always is on
// the desktop; otherwise a card that does nothing when chosen.
Item {
    id: root
    objectName: "nativeAdCard"

    readonly property AdViewState adState: viewState

    implicitWidth: viewState.enabled ? 220 : 0
    implicitHeight: viewState.enabled ? 140 : 0
    width: implicitWidth
    height: implicitHeight

    AdViewState { id: viewState }

    Loader {
        anchors.fill: parent
        active: viewState.enabled
        sourceComponent: FocusableWidget {
            Column {
                anchors.centerIn: parent
                spacing: 6
                SupportIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "star"; size: 32; color: ControlStyle.primary }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Quillmere Pro"
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 16 * ControlStyle.textScale
                    font.weight: Font.DemiBold
                    color: ControlStyle.onSurface
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Support the dev!"
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 13 * ControlStyle.textScale
                    color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
                }
            }
        }
    }
}
