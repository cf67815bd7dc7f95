import QtQuick
import Quillmere.Browse
import Quillmere.Controls
import Quillmere.Media

// "Add Network Location" / "Edit Network Location": protocol, address, path, display name,
// credentials and the advanced options, then "Cancel" and "Add Share". Twelve focusable
// controls in AddNetworkShareDialogState's order; the state moves the focus, validates and
// submits, this view lays out, scrolls the focused control into view and forwards input.
BrowseModalFrame {
    id: dialog

    property AddNetworkShareDialogState controller
    readonly property bool ready: dialog.controller !== null && dialog.controller.open
    readonly property var controls: [selector, hostField, pathField, nameField, userField, passwordField,
                                     rememberRow, advancedToggle, portField, domainField, cancelButton, submitButton]

    open: dialog.controller ? dialog.controller.open : false
    keepFocus: true
    panelWidth: dialog.width >= 600 ? Math.min(500, dialog.width - 32) : dialog.width * 0.95
    panelHeight: Math.min(body.height + 48, dialog.height * 0.85)
    keyHandler: function(key, autoRepeat, released) {
        return dialog.controller.keyEvent(key, released, autoRepeat)
    }
    onBarrierTapped: dialog.controller.dismiss()

    function focusControl(index) {
        const item = dialog.controls[index]
        if (item && item.visible)
            item.forceActiveFocus()
    }
    property string shownError: ""
    // The error box whole in view, the focused control too when both fit.
    function revealError() {
        const box = errorBox.mapToItem(body, 0, 0).y
        const item = dialog.controls[dialog.controller.focusIndex]
        const end = item && item.visible ? Math.max(box + errorBox.height, item.mapToItem(body, 0, item.height).y)
                                         : box + errorBox.height
        const maxY = Math.max(0, scroller.contentHeight - scroller.height)
        const target = Math.max(0, Math.min(maxY, end - scroller.height <= box ? end - scroller.height : box))
        scroll.stop()
        scroller.contentY = Math.max(target, 0)
    }
    // The focused control at 30 % of the visible height, over 250 ms; a control on the form's
    // first screen keeps the form at its top, with its title in view.
    function reveal(index) {
        const item = dialog.controls[index]
        if (!item || !item.visible)
            return
        const y = item.mapToItem(body, 0, 0).y
        const slack = scroller.height - item.height
        const maxY = Math.max(0, scroller.contentHeight - scroller.height)
        const target = y + item.height + 16 <= scroller.height ? 0
                     : Math.max(0, Math.min(maxY, y - dialog.controller.scrollAlignment * slack))
        if (Math.abs(target - scroller.contentY) < 1)
            return
        scroll.stop()
        if (ControlStyle.animationsDisabled) {
            scroller.contentY = target
        } else {
            scroll.from = scroller.contentY
            scroll.to = target
            scroll.start()
        }
    }

    Connections {
        target: dialog.controller
        function onFieldTextRequested(index, text) {
            const field = dialog.controls[index]
            if (field && field.text !== text)
                field.text = text
        }
        // After the frame that shows the control (the advanced fields appear with the toggle).
        function onFocusRequested(index) {
            Qt.callLater(function() { if (dialog.ready) dialog.focusControl(index) })
        }
        function onFocusChanged() {
            const index = dialog.controller.focusIndex
            Qt.callLater(function() { if (dialog.ready) dialog.reveal(index) })
        }
        function onOpenChanged() {
            if (dialog.controller.open)
                scroller.contentY = 0
        }
        // A new error comes into view with the focused control.
        function onFormChanged() {
            if (dialog.controller.errorMessage !== "" && dialog.controller.errorMessage !== dialog.shownError)
                Qt.callLater(function() { if (dialog.ready) dialog.revealError() })
            dialog.shownError = dialog.controller.errorMessage
        }
    }

    // Controls that appear or go (the advanced options) move the focused one: it stays in view.
    Connections {
        target: body
        function onHeightChanged() {
            Qt.callLater(function() { if (dialog.ready) dialog.reveal(dialog.controller.focusIndex) })
        }
    }

    component Field: TvTextFormField {
        id: field
        property int index: 0
        property string icon: ""
        width: body.width
        textInputAction: Qt.EnterKeyNext
        leading: Component {
            MediaIcon {
                name: field.icon
                size: 20
                color: field.hasFocus ? field.behaviour.modeColor : ControlStyle.onSurfaceVariant
            }
        }
        onChanged: (text) => dialog.controller.setFieldText(field.index, text)
        onFieldSubmitted: dialog.controller.fieldFinished(field.index)
        onActiveFocusChanged: if (activeFocus) dialog.controller.controlFocused(field.index)
    }

    component SectionTitle: Text {
        width: body.width
        textFormat: Text.PlainText
        font.family: ControlStyle.fontFamily
        font.pixelSize: 14 * ControlStyle.textScale
        font.weight: Font.DemiBold
        color: ControlStyle.onSurface
    }

    Flickable {
        id: scroller
        objectName: "addShareScroll"
        anchors.fill: parent
        anchors.margins: 24
        contentWidth: width
        contentHeight: body.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        NumberAnimation {
            id: scroll
            target: scroller
            property: "contentY"
            duration: dialog.controller ? dialog.controller.scrollMs : 250
            easing.type: Easing.OutCubic
        }

        Column {
            id: body
            width: scroller.width
            spacing: 14

            Row {
                spacing: 12
                MediaIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: dialog.controller && dialog.controller.editMode ? "edit" : "add_link"
                    size: 26
                    color: ControlStyle.primary
                }
                Text {
                    objectName: "addShareTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.controller ? dialog.controller.title : ""
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 20 * ControlStyle.textScale
                    font.weight: Font.Bold
                    color: ControlStyle.onSurface
                }
            }

            SectionTitle { text: "Protocol" }

            FocusableWidget {
                id: selector
                objectName: "addShareProtocol"
                width: body.width
                height: protocolColumn.implicitHeight + 20
                customLook: true
                borderRadius: 8
                debugLabel: "ProtocolDropdown"
                onTap: dialog.controller.openProtocolSelection()
                onActiveFocusChanged: if (activeFocus) dialog.controller.controlFocused(AddNetworkShareDialogState.ProtocolSelector)

                Rectangle {
                    width: selector.width
                    height: selector.height
                    radius: 8
                    color: selector.hovered ? ControlStyle.withAlpha(ControlStyle.primary, 0.08) : "transparent"
                    border.width: selector.activeFocus ? 2 : 1
                    border.color: selector.activeFocus ? ControlStyle.primary : ControlStyle.withAlpha(ControlStyle.outline, 0.6)
                    Column {
                        id: protocolColumn
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 56
                        spacing: 2
                        Text {
                            objectName: "addShareProtocolName"
                            width: parent.width
                            text: dialog.controller ? dialog.controller.protocolName : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 15 * ControlStyle.textScale
                            font.weight: Font.DemiBold
                            color: ControlStyle.onSurface
                        }
                        Text {
                            width: parent.width
                            text: dialog.controller ? dialog.controller.protocolDescription : ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 12 * ControlStyle.textScale
                            color: ControlStyle.onSurfaceVariant
                        }
                    }
                    // A saved location keeps its protocol: no list to open.
                    MediaIcon {
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        name: dialog.controller && dialog.controller.editMode ? "lock" : "arrow_drop_down"
                        size: dialog.controller && dialog.controller.editMode ? 18 : 28
                        color: ControlStyle.onSurfaceVariant
                    }
                }
            }

            Field {
                id: hostField
                objectName: "addShareHost"
                index: AddNetworkShareDialogState.HostField
                labelText: "Server Address"
                hintText: "e.g., 192.168.1.100 or nas.local"
                icon: "computer"
                errorText: dialog.controller ? dialog.controller.hostError : ""
            }
            Field {
                id: pathField
                objectName: "addSharePath"
                index: AddNetworkShareDialogState.PathField
                labelText: "Share Name / Path"
                hintText: "e.g., Movies or media/videos"
                icon: "folder"
                errorText: dialog.controller ? dialog.controller.pathError : ""
            }
            Field {
                id: nameField
                objectName: "addShareName"
                index: AddNetworkShareDialogState.NameField
                labelText: "Display Name (optional)"
                hintText: "e.g., My NAS Movies"
                icon: "label"
            }

            Column {
                width: body.width
                spacing: 2
                SectionTitle { text: "Authentication (optional)" }
                Text {
                    width: body.width
                    text: "Leave empty for guest/anonymous access"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 12 * ControlStyle.textScale
                    color: ControlStyle.onSurfaceVariant
                }
            }
            Field {
                id: userField
                objectName: "addShareUser"
                index: AddNetworkShareDialogState.UsernameField
                labelText: "Username"
                icon: "person"
            }
            Field {
                id: passwordField
                objectName: "addSharePassword"
                index: AddNetworkShareDialogState.PasswordField
                labelText: "Password"
                hintText: dialog.controller ? dialog.controller.passwordHint : ""
                icon: "lock"
                obscureText: true
                textInputAction: Qt.EnterKeyDone
            }

            FocusableWidget {
                id: rememberRow
                objectName: "addShareRemember"
                width: rememberContent.implicitWidth + 16
                height: 40
                borderRadius: 8
                enableScale: false
                debugLabel: "RememberPasswordCheckbox"
                onTap: dialog.controller.toggleRemember()
                onActiveFocusChanged: if (activeFocus) dialog.controller.controlFocused(AddNetworkShareDialogState.RememberRow)

                Item {
                    anchors.fill: parent
                    Row {
                        id: rememberContent
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        MediaIcon {
                            objectName: "addShareRememberBox"
                            anchors.verticalCenter: parent.verticalCenter
                            name: dialog.controller && dialog.controller.rememberPassword ? "check_box" : "check_box_blank"
                            size: 22
                            color: dialog.controller && dialog.controller.rememberPassword ? ControlStyle.primary : ControlStyle.onSurfaceVariant
                            // The box itself takes the pointer's new value.
                            MouseArea {
                                anchors.fill: parent
                                onClicked: dialog.controller.setRememberPassword(!dialog.controller.rememberPassword)
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Remember password"
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 14 * ControlStyle.textScale
                            color: ControlStyle.onSurface
                        }
                    }
                }
            }

            Column {
                objectName: "addShareAdvanced"
                visible: dialog.controller ? dialog.controller.advanced : false
                width: body.width
                spacing: 14
                SectionTitle { text: "Advanced Options" }
                Field {
                    id: portField
                    objectName: "addSharePort"
                    index: AddNetworkShareDialogState.PortField
                    labelText: "Port"
                    icon: "ethernet"
                    keyboardType: Qt.ImhDigitsOnly
                    inputValidator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
                    errorText: dialog.controller ? dialog.controller.portError : ""
                }
                Field {
                    id: domainField
                    objectName: "addShareDomain"
                    visible: dialog.controller ? dialog.controller.showDomain : false
                    index: AddNetworkShareDialogState.DomainField
                    labelText: "Domain / Workgroup"
                    hintText: "e.g., WORKGROUP"
                    icon: "domain"
                }
            }

            FocusableWidget {
                id: advancedToggle
                objectName: "addShareAdvancedToggle"
                anchors.horizontalCenter: parent.horizontalCenter
                width: toggleContent.implicitWidth + 24
                height: 40
                borderRadius: 20
                debugLabel: "AdvancedToggle"
                onTap: dialog.controller.toggleAdvanced()
                onActiveFocusChanged: if (activeFocus) dialog.controller.controlFocused(AddNetworkShareDialogState.AdvancedToggle)

                Item {
                    anchors.fill: parent
                    Row {
                        id: toggleContent
                        anchors.centerIn: parent
                        spacing: 6
                        MediaIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: dialog.controller && dialog.controller.advanced ? "expand_less" : "expand_more"
                            size: 20
                            color: ControlStyle.primary
                        }
                        Text {
                            objectName: "addShareAdvancedText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: dialog.controller && dialog.controller.advanced ? "Hide Advanced" : "Show Advanced"
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 14 * ControlStyle.textScale
                            font.weight: Font.DemiBold
                            color: ControlStyle.primary
                        }
                    }
                }
            }

            // Beside the buttons, where the eyes are after "Add Share".
            Rectangle {
                id: errorBox
                objectName: "addShareError"
                visible: dialog.controller ? dialog.controller.errorMessage !== "" : false
                width: body.width
                height: errorRow.implicitHeight + 20
                radius: 8
                color: ControlStyle.withAlpha(ControlStyle.error, 0.12)
                border.width: 1
                border.color: ControlStyle.withAlpha(ControlStyle.error, 0.5)
                Row {
                    id: errorRow
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    MediaIcon { anchors.verticalCenter: parent.verticalCenter; name: "error"; size: 20; color: ControlStyle.error }
                    Text {
                        objectName: "addShareErrorText"
                        anchors.verticalCenter: parent.verticalCenter
                        width: body.width - 54
                        text: dialog.controller ? dialog.controller.errorMessage : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.family: ControlStyle.fontFamily
                        font.pixelSize: 13 * ControlStyle.textScale
                        color: ControlStyle.error
                    }
                }
            }

            Row {
                anchors.right: parent.right
                spacing: 12
                FocusableWidget {
                    id: cancelButton
                    objectName: "addShareCancel"
                    width: cancelText.implicitWidth + 36
                    height: 40
                    borderRadius: 20
                    debugLabel: "CancelButton"
                    onTap: dialog.controller.cancel()
                    onActiveFocusChanged: if (activeFocus) dialog.controller.controlFocused(AddNetworkShareDialogState.CancelButton)
                    Item {
                        anchors.fill: parent
                        Text {
                            id: cancelText
                            anchors.centerIn: parent
                            text: "Cancel"
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 15 * ControlStyle.textScale
                            font.weight: Font.DemiBold
                            color: ControlStyle.primary
                        }
                    }
                }
                FocusableWidget {
                    id: submitButton
                    objectName: "addShareSubmit"
                    readonly property bool busy: dialog.controller ? dialog.controller.loading : false
                    width: submitText.implicitWidth + 40
                    height: 40
                    borderRadius: 20
                    opacity: submitButton.busy ? 0.6 : 1.0
                    debugLabel: "SubmitButton"
                    onTap: if (!submitButton.busy) dialog.controller.submit()
                    onActiveFocusChanged: if (activeFocus) dialog.controller.controlFocused(AddNetworkShareDialogState.SubmitButton)
                    Rectangle {
                        anchors.fill: parent
                        radius: 20
                        color: ControlStyle.primary
                        border.width: submitButton.activeFocus ? 2 : 0
                        border.color: "white"
                        Text {
                            id: submitText
                            anchors.centerIn: parent
                            visible: !submitButton.busy
                            text: "Add Share"
                            textFormat: Text.PlainText
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 15 * ControlStyle.textScale
                            font.weight: Font.DemiBold
                            color: ControlStyle.onPrimary
                        }
                        BusySpinner {
                            objectName: "addShareBusy"
                            anchors.centerIn: parent
                            visible: submitButton.busy
                            size: 20
                            lineWidth: 2
                        }
                    }
                }
            }
        }
    }

    // "Select Protocol": over the dialog, inside its focus scope.
    BrowseModalFrame {
        id: protocolList
        objectName: "protocolSelectionDialog"
        parent: dialog
        open: dialog.controller ? dialog.controller.selectorOpen : false
        keepFocus: true
        z: 200
        panelWidth: Math.min(dialog.width * 0.9, 380)
        panelHeight: listColumn.implicitHeight + 40
        keyHandler: function(key, autoRepeat, released) {
            return dialog.controller.selectorKeyEvent(key, released, autoRepeat)
        }
        onOpenChanged: if (open) Qt.callLater(function() { if (protocolList.open) protocolList.forceActiveFocus() })
        onBarrierTapped: dialog.controller.dismissSelector()

        Column {
            id: listColumn
            x: 20
            y: 20
            width: protocolList.panel.width - 40
            spacing: 6
            Text {
                objectName: "protocolSelectionTitle"
                text: "Select Protocol"
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 18 * ControlStyle.textScale
                font.weight: Font.Bold
                color: ControlStyle.onSurface
                bottomPadding: 6
            }
            Repeater {
                model: dialog.controller ? dialog.controller.selectorRows : []
                Rectangle {
                    objectName: "protocolRow_" + index
                    readonly property bool highlighted: dialog.controller && dialog.controller.selectorIndex === index
                    width: listColumn.width
                    height: 56
                    radius: 8
                    color: highlighted ? ControlStyle.withAlpha(ControlStyle.primary, 0.15) : "transparent"
                    border.width: highlighted ? 2 : 0
                    border.color: ControlStyle.primary
                    MediaIcon {
                        id: mark
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.chosen ? "check" : ""
                        size: 20
                        color: ControlStyle.primary
                    }
                    Column {
                        anchors.left: mark.right
                        anchors.leftMargin: 10
                        anchors.right: parent.right
                        anchors.rightMargin: 10
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 15 * ControlStyle.textScale
                            font.weight: modelData.chosen ? Font.Bold : Font.Normal
                            color: ControlStyle.onSurface
                        }
                        Text {
                            width: parent.width
                            text: modelData.description
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.family: ControlStyle.fontFamily
                            font.pixelSize: 12 * ControlStyle.textScale
                            color: ControlStyle.onSurfaceVariant
                        }
                    }
                    MouseArea { anchors.fill: parent; onClicked: dialog.controller.chooseProtocolRow(index) }
                }
            }
        }
    }
}
