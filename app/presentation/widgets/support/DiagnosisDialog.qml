import QtQuick
import Quillmere.Browse
import Quillmere.Controls
import Quillmere.Support

// The connection or stream diagnosis dialog: a header that sums up the run, the steps as they
// come (status, findings, technical details), "Retry" after a failure or warning, and
// "Cancel"/"Close". Give it a DiagnosisDialogState; the opener starts it
// (openConnection/openStream).
BrowseModalFrame {
    id: dialog

    required property DiagnosisDialogState controller

    readonly property color green: "#22C55E"
    readonly property color orange: "#F59E0B"

    open: dialog.controller.open
    panelWidth: Math.min(dialog.width - 32, 600)
    // As tall as the steps need, at most 80 % of the window: a list that has to scroll to its
    // end shows its first step cut.
    panelHeight: Math.min(dialog.height * 0.8, list.y + 4 + list.contentHeight + 4 + 13 + buttons.height + 14)
    borderWidth: 1
    keyHandler: (key, autoRepeat, released) => dialog.controller.key(key, autoRepeat, released,
                                                                     list.contentY > 0.5,
                                                                     list.contentY < list.contentHeight - list.height - 0.5)
    onBarrierTapped: dialog.controller.close()

    function headerColor(kind) {
        if (kind === "failure") return ControlStyle.error
        if (kind === "warning") return dialog.orange
        if (kind === "success") return dialog.green
        return ControlStyle.primary
    }
    function headerIcon(kind) {
        if (kind === "failure") return "error"
        if (kind === "warning") return "warning"
        if (kind === "success") return "check_circle"
        return "analytics"
    }
    function scrollTo(target, duration) {
        const maxY = Math.max(0, list.contentHeight - list.height)
        scroller.stop()
        scroller.from = list.contentY
        scroller.to = Math.max(0, Math.min(maxY, target))
        scroller.duration = duration
        if (ControlStyle.animationsDisabled)
            list.contentY = scroller.to
        else
            scroller.start()
    }

    Connections {
        target: dialog.controller
        function onScrollBy(pixels) {
            list.followEnd = false
            dialog.scrollTo(list.contentY + pixels, 150)
        }
        function onScrollToEnd() {
            list.followEnd = true
            Qt.callLater(() => dialog.scrollTo(list.contentHeight, 300))
        }
    }

    // Header.
    Row {
        id: header
        x: 20
        y: 18
        width: parent.width - 40
        height: 40
        spacing: 12
        SupportIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: dialog.headerIcon(dialog.controller.headerKind)
            size: 28
            color: dialog.headerColor(dialog.controller.headerKind)
        }
        Text {
            objectName: "diagnosisHeader"
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 28 - 24 - 2 * parent.spacing
            text: dialog.controller.headerText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: ControlStyle.fontFamily
            font.pixelSize: 20 * ControlStyle.textScale
            font.weight: Font.DemiBold
            color: ControlStyle.onSurface
        }
        BusySpinner {
            anchors.verticalCenter: parent.verticalCenter
            visible: !dialog.controller.completed
            size: 20
        }
    }
    Rectangle {
        id: topRule
        anchors.top: header.bottom
        anchors.topMargin: 14
        width: parent.width
        height: 1
        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.1)
    }

    // Steps.
    Flickable {
        id: list
        objectName: "diagnosisSteps"
        anchors.top: topRule.bottom
        anchors.bottom: bottomRule.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 4
        clip: true
        contentWidth: width
        contentHeight: stepColumn.height + 16
        boundsBehavior: Flickable.StopAtBounds
        // After a step came in the list shows its end, also when the steps' texts are laid out
        // (or the buttons change) after the scroll began; the keys' own scrolling ends that.
        property bool followEnd: false
        function keepEnd() {
            if (list.followEnd && list.contentY < list.contentHeight - list.height - 0.5)
                Qt.callLater(() => dialog.scrollTo(list.contentHeight, 150))
        }
        onContentHeightChanged: list.keepEnd()
        onHeightChanged: list.keepEnd()

        NumberAnimation {
            id: scroller
            objectName: "diagnosisScroller"
            target: list
            property: "contentY"
            easing.type: Easing.OutCubic
        }

        Column {
            id: stepColumn
            x: 16
            y: 8
            width: list.width - 32
            spacing: 4
            // What the player itself reported, above the checks of the stream.
            Text {
                objectName: "diagnosisPlayerDetail"
                width: parent.width
                visible: dialog.controller.streamDialog && dialog.controller.playerDetail.length > 0
                text: "Player: " + dialog.controller.playerDetail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 6
                elide: Text.ElideRight
                font.family: ControlStyle.fontFamily
                font.pixelSize: 13 * ControlStyle.textScale
                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.7)
            }
            Repeater {
                model: dialog.controller.steps
                delegate: Rectangle {
                    id: row
                    required property var modelData
                    required property int index
                    readonly property string status: row.modelData.status
                    readonly property color statusColor: row.status === "success" ? dialog.green
                                                         : row.status === "warning" ? dialog.orange
                                                         : row.status === "failure" ? ControlStyle.error
                                                         : row.status === "inProgress" ? ControlStyle.primary
                                                         : ControlStyle.withAlpha(ControlStyle.onSurface, 0.4)
                    objectName: "diagnosisStep_" + row.modelData.stepId
                    width: stepColumn.width
                    height: rowColumn.implicitHeight + 14
                    radius: 8
                    color: "transparent"
                    border.width: row.status === "failure" ? 1 : 0
                    border.color: ControlStyle.error

                    Column {
                        id: rowColumn
                        x: 10
                        y: 7
                        width: parent.width - 20
                        spacing: 4
                        Row {
                            width: parent.width
                            spacing: 10
                            SupportIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: row.status === "success" ? "check_circle"
                                      : row.status === "warning" ? "warning"
                                      : row.status === "failure" ? "error"
                                      : row.status === "inProgress" ? "radio_checked" : "radio_unchecked"
                                size: 20
                                color: row.statusColor
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 20 - 20 - 2 * parent.spacing
                                text: row.modelData.title
                                textFormat: Text.PlainText
                                font.family: ControlStyle.fontFamily
                                font.pixelSize: 15 * ControlStyle.textScale
                                font.weight: Font.Bold
                                color: ControlStyle.onSurface
                            }
                            BusySpinner {
                                anchors.verticalCenter: parent.verticalCenter
                                visible: row.status === "inProgress"
                                size: 16
                                lineWidth: 2
                            }
                        }
                        Text {
                            objectName: "diagnosisMessage_" + row.modelData.stepId
                            x: 30
                            width: parent.width - 30
                            visible: row.status !== "pending" && text !== ""
                            text: row.status === "inProgress" ? row.modelData.description : row.modelData.resultMessage
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 13 * ControlStyle.textScale
                            font.italic: row.status === "inProgress"
                            color: row.status === "inProgress" ? ControlStyle.withAlpha(ControlStyle.onSurface, 0.6)
                                   : row.status === "success" ? ControlStyle.onSurface : row.statusColor
                        }
                        Rectangle {
                            x: 30
                            width: parent.width - 30
                            visible: (row.status === "warning" || row.status === "failure")
                                     && row.modelData.technicalDetails !== ""
                            height: details.implicitHeight + 16
                            radius: 6
                            color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.05)
                            border.width: 1
                            border.color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.15)
                            Text {
                                id: details
                                objectName: "diagnosisDetails_" + row.modelData.stepId
                                x: 8
                                y: 8
                                width: parent.width - 16
                                text: "Technical Details: " + row.modelData.technicalDetails
                                textFormat: Text.PlainText
                                wrapMode: Text.WrapAnywhere
                                font.family: "monospace"
                                font.pixelSize: 11 * ControlStyle.textScale
                                color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.75)
                            }
                        }
                    }
                }
            }
        }
    }
    // The step list's focus outline.
    Rectangle {
        objectName: "diagnosisListOutline"
        readonly property bool focusedLook: dialog.controller.focusTarget === DiagnosisDialogState.StepList
        anchors.fill: list
        color: "transparent"
        radius: 6
        border.width: 1
        border.color: ControlStyle.primary
        visible: focusedLook
    }

    Rectangle {
        id: bottomRule
        anchors.bottom: buttons.top
        anchors.bottomMargin: 12
        width: parent.width
        height: 1
        color: ControlStyle.withAlpha(ControlStyle.onSurface, 0.1)
    }
    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 14
        spacing: 10
        SupportButton {
            objectName: "diagnosisRetry"
            visible: dialog.controller.showRetry
            label: "Retry"
            selected: dialog.controller.focusTarget === DiagnosisDialogState.RetryButton
            onTapped: dialog.controller.activate(DiagnosisDialogState.RetryButton)
        }
        SupportButton {
            objectName: "diagnosisPrimary"
            primary: true
            label: dialog.controller.primaryText
            selected: dialog.controller.focusTarget === DiagnosisDialogState.PrimaryButton
            onTapped: dialog.controller.activate(DiagnosisDialogState.PrimaryButton)
        }
    }
}
