import QtQuick
import QtQuick.Dialogs
import Quillmere.Controls
import Quillmere.Auth

// "/login/m3u": the playlist form. M3uLoginScreenState decides; this lays out. The playlist
// file comes from the platform's file dialog behind FileDialogPicker.
SignInFormPage {
    id: page
    objectName: "m3uLoginScreen"

    readonly property M3uLoginScreenState formState: M3uLoginScreenState {
        router: page.router
        filePicker: picker
    }
    form: formState
    title: formState.texts.title
    overlayAccent: ControlStyle.secondary
    itemFor: function(index) {
        switch (index) {
        case 0: return nameField
        case 1: return urlField
        case 2: return filePickerButton
        case 3: return fileClearButton
        case 4: return epgField
        case 5: return importButton
        case 6: return cancelButton
        case 7: return diagnoseButton
        }
        return null
    }

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    FileDialog {
        id: fileDialog
        objectName: "playlistFileDialog"
        title: "Select M3U File"
        fileMode: FileDialog.OpenFile
    }
    FileDialogPicker {
        id: picker
        dialog: fileDialog
    }

    // The playlist tile.
    Item {
        width: parent.width
        height: 72
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 72
            height: 72
            radius: 20
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: ControlStyle.secondary }
                GradientStop { position: 1.0; color: page.withAlpha(ControlStyle.secondary, 0.7) }
            }
            SignInIcon {
                anchors.centerIn: parent
                name: "playlist_play"
                size: 36
                color: "white"
            }
        }
    }
    Item { width: 1; height: 16 }

    SignInField {
        id: nameField
        objectName: "nameField"
        width: parent.width
        form: page.formState
        focusIndex: 0
        labelText: page.formState.texts.nameLabel
        hintText: page.formState.texts.nameHint
        iconName: "label"
        message: page.formState.nameError
        textInputAction: Qt.EnterKeyNext
        onEdited: (text) => page.formState.name = text
    }
    Item { width: 1; height: 16 }

    // The source: a URL or a file.
    Rectangle {
        objectName: "sourceBox"
        width: parent.width
        height: sourceColumn.implicitHeight + 32
        radius: 16
        color: page.withAlpha(ControlStyle.surfaceContainerHighest, 0.6)
        border.width: 1
        border.color: page.withAlpha(ControlStyle.outline, 0.4)

        Column {
            id: sourceColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 8

            Text {
                text: page.formState.texts.sourceHeading
                textFormat: Text.PlainText
                font.family: ControlStyle.fontFamily
                font.pixelSize: 16 * ControlStyle.textScale
                font.weight: Font.DemiBold
                color: ControlStyle.onSurface
            }
            Text {
                width: parent.width
                text: page.formState.texts.sourceLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: ControlStyle.fontFamily
                font.pixelSize: 12 * ControlStyle.textScale
                color: ControlStyle.onSurfaceVariant
            }
            SignInField {
                id: urlField
                objectName: "urlField"
                width: parent.width
                form: page.formState
                focusIndex: 1
                labelText: page.formState.texts.urlLabel
                hintText: page.formState.texts.urlHint
                iconName: "link"
                keyboardType: Qt.ImhUrlCharactersOnly
                textInputAction: Qt.EnterKeyNext
                onEdited: (text) => page.formState.url = text
            }
            // "OR" between two lines.
            Item {
                width: parent.width
                height: 24
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: (parent.width - orText.width - 24) / 2
                    height: 1
                    color: page.withAlpha(ControlStyle.outline, 0.5)
                }
                Text {
                    id: orText
                    anchors.centerIn: parent
                    text: page.formState.texts.or
                    textFormat: Text.PlainText
                    font.family: ControlStyle.fontFamily
                    font.pixelSize: 12 * ControlStyle.textScale
                    font.weight: Font.DemiBold
                    color: ControlStyle.onSurfaceVariant
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.right: parent.right
                    width: (parent.width - orText.width - 24) / 2
                    height: 1
                    color: page.withAlpha(ControlStyle.outline, 0.5)
                }
            }
            // The file picker and, with a file chosen, its clear button.
            Row {
                width: parent.width
                spacing: 12
                SpatialFocusableWidget {
                    id: filePickerButton
                    objectName: "filePickerButton"
                    targetId: "file_picker"
                    group: "form"
                    width: parent.width - (fileClearButton.visible ? fileClearButton.width + 12 : 0)
                    height: 64
                    borderRadius: 12
                    focusScale: 1.02
                    activeFocusOnTab: true
                    readonly property bool isFocused: page.formState.focusedIndex === 2
                    onSelect: if (!page.formState.pickingFile) page.formState.pickFile()
                    onActiveFocusChanged: if (activeFocus) page.formState.controlFocused(2)

                    Rectangle {
                        width: filePickerButton.width
                        height: filePickerButton.height
                        radius: 12
                        color: page.withAlpha(ControlStyle.secondary, 0.1)
                        border.width: filePickerButton.isFocused ? 2 : 1
                        border.color: filePickerButton.isFocused ? ControlStyle.secondary
                                                                 : page.withAlpha(ControlStyle.secondary, 0.4)
                        opacity: page.formState.pickingFile ? 0.6 : 1
                        Row {
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 32
                            spacing: 12
                            SignInIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: page.formState.hasFile ? "check_circle" : "folder_open"
                                size: 24
                                color: ControlStyle.secondary
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 36
                                Text {
                                    objectName: "filePickerText"
                                    width: parent.width
                                    text: page.formState.pickerText
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 14 * ControlStyle.textScale
                                    font.weight: Font.DemiBold
                                    color: ControlStyle.onSurface
                                }
                                Text {
                                    objectName: "fileNameText"
                                    visible: page.formState.hasFile
                                    width: parent.width
                                    text: page.formState.fileName
                                    textFormat: Text.PlainText
                                    elide: Text.ElideMiddle
                                    font.family: ControlStyle.fontFamily
                                    font.pixelSize: 12 * ControlStyle.textScale
                                    color: ControlStyle.onSurfaceVariant
                                }
                            }
                        }
                    }
                }
                SpatialFocusableWidget {
                    id: fileClearButton
                    objectName: "fileClearButton"
                    targetId: "file_clear"
                    group: "form"
                    visible: page.formState.hasFile
                    anchors.verticalCenter: parent.verticalCenter
                    width: 48
                    height: 48
                    borderRadius: 24
                    focusScale: 1.05
                    activeFocusOnTab: true
                    readonly property bool isFocused: page.formState.focusedIndex === 3
                    onSelect: page.formState.clearFile()
                    onActiveFocusChanged: if (activeFocus) page.formState.controlFocused(3)

                    Rectangle {
                        width: 48
                        height: 48
                        radius: 24
                        color: page.withAlpha(ControlStyle.error, 0.1)
                        border.width: fileClearButton.isFocused ? 2 : 0
                        border.color: ControlStyle.error
                        SignInIcon {
                            anchors.centerIn: parent
                            name: "close"
                            size: 20
                            color: ControlStyle.error
                        }
                    }
                }
            }
        }
    }
    Item { width: 1; height: 16 }

    SignInField {
        id: epgField
        objectName: "epgField"
        width: parent.width
        form: page.formState
        focusIndex: 4
        labelText: page.formState.texts.epgLabel
        hintText: page.formState.texts.epgHint
        iconName: "calendar"
        keyboardType: Qt.ImhUrlCharactersOnly
        textInputAction: Qt.EnterKeyNext
        onEdited: (text) => page.formState.epgUrl = text
    }
    Text {
        x: 16
        width: parent.width - 32
        topPadding: 6
        text: page.formState.texts.epgNote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: ControlStyle.fontFamily
        font.pixelSize: 12 * ControlStyle.textScale
        color: ControlStyle.onSurfaceVariant
    }
    Item { width: 1; height: 24 }

    // Import, and Cancel beside it while busy.
    Row {
        width: parent.width
        spacing: 12
        SignInButton {
            id: importButton
            objectName: "importButton"
            targetId: "import_button"
            group: "form"
            width: cancelButton.visible ? (parent.width - 12) / 2 : parent.width
            form: page.formState
            focusIndex: 5
            text: page.formState.importText
            spinner: page.formState.importing
            actionEnabled: !page.formState.busy
            fillColor: ControlStyle.secondary
            fillColorEnd: page.withAlpha(ControlStyle.secondary, 0.8)
            contentColor: importButton.readableOn(ControlStyle.secondary)
            frameColor: ControlStyle.onSurface
            onActivated: page.formState.importPlaylist()
        }
        SignInButton {
            id: cancelButton
            objectName: "cancelButton"
            targetId: "cancel_button"
            group: "form"
            visible: page.formState.showCancel
            width: (parent.width - 12) / 2
            form: page.formState
            focusIndex: 6
            text: page.formState.texts.cancel
            fillColor: ControlStyle.surfaceContainerHighest
            contentColor: ControlStyle.error
            frameColor: ControlStyle.error
            onActivated: page.formState.cancel()
        }
    }

    Item { width: 1; height: 12; visible: page.formState.showDiagnose }
    SignInButton {
        id: diagnoseButton
        objectName: "diagnoseButton"
        targetId: "diagnose_button"
        group: "form"
        width: parent.width
        visible: page.formState.showDiagnose
        form: page.formState
        focusIndex: 7
        text: page.formState.texts.diagnose
        iconName: "build"
        fillColor: page.withAlpha(ControlStyle.secondary, 0.1)
        contentColor: ControlStyle.secondary
        frameColor: ControlStyle.secondary
        onActivated: page.formState.diagnose()
    }
    Item { width: 1; height: 12; visible: page.formState.hasError }
    SignInErrorBox {
        objectName: "errorBox"
        width: parent.width
        visible: page.formState.hasError
        text: page.formState.errorText
    }
}
