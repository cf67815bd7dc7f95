import QtQuick
import Quillmere.Controls
import Quillmere.Auth

// "/login/activation": the provider-code form. ActivationCodeScreenState decides; this lays out.
SignInFormPage {
    id: page
    objectName: "activationCodeScreen"

    readonly property ActivationCodeScreenState formState: ActivationCodeScreenState {
        router: page.router
    }
    form: formState
    title: formState.texts.title
    overlayAccent: ControlStyle.tertiary
    itemFor: function(index) {
        switch (index) {
        case 0: return codeField
        case 1: return activateButton
        case 2: return backLink
        case 3: return cancelButton
        case 4: return diagnoseButton
        }
        return null
    }

    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    // The key tile and the headings.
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
                GradientStop { position: 0.0; color: ControlStyle.tertiary }
                GradientStop { position: 1.0; color: page.withAlpha(ControlStyle.tertiary, 0.7) }
            }
            SignInIcon {
                anchors.centerIn: parent
                name: "key"
                size: 36
                color: "white"
            }
        }
    }
    Item { width: 1; height: 16 }
    Text {
        objectName: "activationHeading"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: page.formState.texts.heading
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: ControlStyle.fontFamily
        font.pixelSize: 24 * ControlStyle.textScale
        font.weight: Font.Bold
        color: ControlStyle.onSurface
    }
    Item { width: 1; height: 6 }
    Text {
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        text: page.formState.texts.subheading
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: ControlStyle.fontFamily
        font.pixelSize: 14 * ControlStyle.textScale
        color: ControlStyle.onSurfaceVariant
    }
    Item { width: 1; height: 24 }

    SignInField {
        id: codeField
        objectName: "codeField"
        width: parent.width
        form: page.formState
        focusIndex: 0
        labelText: page.formState.texts.codeLabel
        hintText: page.formState.texts.codeHint
        iconName: "key"
        // The numeric keyboard is asked for; any character may still be typed.
        keyboardType: Qt.ImhPreferNumbers
        textInputAction: Qt.EnterKeyDone
        message: page.formState.codeError
        onEdited: (text) => page.formState.code = text
        submitHandler: function() { page.formState.codeSubmitted() }
    }
    Item { width: 1; height: 24 }

    // Activate, and Cancel beside it while busy.
    Row {
        width: parent.width
        spacing: 12
        SignInButton {
            id: activateButton
            objectName: "activateButton"
            targetId: "activate_button"
            group: "form"
            width: cancelButton.visible ? (parent.width - 12) / 2 : parent.width
            form: page.formState
            focusIndex: 1
            text: page.formState.activateText
            iconName: "check_circle"
            spinner: page.formState.loading
            actionEnabled: !page.formState.loading
            fillColor: ControlStyle.tertiary
            fillColorEnd: page.withAlpha(ControlStyle.tertiary, 0.8)
            contentColor: activateButton.readableOn(ControlStyle.tertiary)
            frameColor: ControlStyle.onSurface
            onActivated: page.formState.activate()
        }
        SignInButton {
            id: cancelButton
            objectName: "cancelButton"
            targetId: "cancel_button"
            group: "form"
            visible: page.formState.showCancel
            width: (parent.width - 12) / 2
            form: page.formState
            focusIndex: 3
            text: page.formState.texts.cancel
            fillColor: ControlStyle.surfaceContainerHighest
            contentColor: ControlStyle.error
            frameColor: ControlStyle.error
            onActivated: page.formState.cancel()
        }
    }

    Item { width: 1; height: 16; visible: page.formState.hasError }
    SignInErrorBox {
        objectName: "errorBox"
        width: parent.width
        visible: page.formState.hasError
        text: page.formState.errorText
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
        focusIndex: 4
        text: page.formState.texts.diagnose
        iconName: "build"
        fillColor: page.withAlpha(ControlStyle.tertiary, 0.1)
        contentColor: ControlStyle.tertiary
        frameColor: ControlStyle.tertiary
        onActivated: page.formState.diagnose()
    }
    Item { width: 1; height: 12; visible: page.formState.showBackLink }
    SignInButton {
        id: backLink
        objectName: "backLink"
        targetId: "back_link"
        group: "form"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: page.formState.showBackLink
        implicitHeight: 44
        form: page.formState
        focusIndex: 2
        text: page.formState.texts.backLink
        iconName: "arrow_back"
        fontSize: 14
        fillColor: "transparent"
        contentColor: ControlStyle.onSurfaceVariant
        frameColor: ControlStyle.tertiary
        onActivated: page.formState.navigateBack()
    }
}
