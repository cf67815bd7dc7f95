import QtQuick
import Quillmere.Controls
import Quillmere.Auth

// "/login/xtream": the provider-account form. XtreamLoginScreenState decides; this lays out.
SignInFormPage {
    id: page
    objectName: "xtreamLoginScreen"

    readonly property XtreamLoginScreenState formState: XtreamLoginScreenState {
        router: page.router
    }
    form: formState
    title: formState.texts.title
    overlayAccent: ControlStyle.primary
    itemFor: function(index) {
        switch (index) {
        case 0: return nameField
        case 1: return serverField
        case 2: return usernameField
        case 3: return passwordField
        case 5: return connectButton
        case 6: return cancelButton
        case 7: return diagnoseButton
        }
        return null
    }

    // The cloud tile.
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
                GradientStop { position: 0.0; color: ControlStyle.primary }
                GradientStop { position: 1.0; color: Qt.rgba(ControlStyle.primary.r, ControlStyle.primary.g, ControlStyle.primary.b, 0.7) }
            }
            SignInIcon {
                anchors.centerIn: parent
                name: "cloud"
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
    Item { width: 1; height: 12 }
    SignInField {
        id: serverField
        objectName: "serverField"
        width: parent.width
        form: page.formState
        focusIndex: 1
        labelText: page.formState.texts.serverLabel
        hintText: page.formState.texts.serverHint
        iconName: "dns"
        keyboardType: Qt.ImhUrlCharactersOnly
        message: page.formState.serverError
        textInputAction: Qt.EnterKeyNext
        onEdited: (text) => page.formState.serverUrl = text
    }
    Item { width: 1; height: 12 }
    SignInField {
        id: usernameField
        objectName: "usernameField"
        width: parent.width
        form: page.formState
        focusIndex: 2
        labelText: page.formState.texts.usernameLabel
        hintText: page.formState.texts.usernameHint
        iconName: "person"
        message: page.formState.usernameError
        textInputAction: Qt.EnterKeyNext
        onEdited: (text) => page.formState.username = text
    }
    Item { width: 1; height: 12 }
    SignInField {
        id: passwordField
        objectName: "passwordField"
        width: parent.width
        form: page.formState
        focusIndex: 3
        labelText: page.formState.texts.passwordLabel
        hintText: page.formState.texts.passwordHint
        iconName: "lock"
        obscureText: true
        message: page.formState.passwordError
        textInputAction: Qt.EnterKeyDone
        onEdited: (text) => page.formState.password = text
        // Submitting the password starts the same sign-in as Connect.
        submitHandler: function() { page.formState.connectAccount() }
    }

    Item { width: 1; height: 12; visible: page.formState.hasError }
    SignInErrorBox {
        objectName: "errorBox"
        width: parent.width
        visible: page.formState.hasError
        text: page.formState.errorText
    }
    Item { width: 1; height: 32 }

    SignInButton {
        id: connectButton
        objectName: "connectButton"
        targetId: "connect_button"
        group: "form"
        width: parent.width
        form: page.formState
        focusIndex: 5
        text: page.formState.connectText
        spinner: page.formState.connecting
        actionEnabled: !page.formState.busy
        fillColor: ControlStyle.primary
        fillColorEnd: Qt.rgba(ControlStyle.primary.r, ControlStyle.primary.g, ControlStyle.primary.b, 0.8)
        contentColor: ControlStyle.onPrimary
        frameColor: Qt.rgba(1, 1, 1, 0.5)
        onActivated: page.formState.connectAccount()
    }
    Item { width: 1; height: 12; visible: cancelButton.visible || diagnoseButton.visible }
    SignInButton {
        id: cancelButton
        objectName: "cancelButton"
        targetId: "cancel_button"
        group: "form"
        width: parent.width
        visible: page.formState.showCancel
        form: page.formState
        focusIndex: 6
        text: page.formState.texts.cancel
        fillColor: ControlStyle.surfaceContainerHighest
        contentColor: ControlStyle.error
        frameColor: ControlStyle.error
        onActivated: page.formState.cancel()
    }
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
        fillColor: Qt.rgba(ControlStyle.primary.r, ControlStyle.primary.g, ControlStyle.primary.b, 0.1)
        contentColor: ControlStyle.primary
        frameColor: ControlStyle.primary
        onActivated: page.formState.diagnose()
    }
}
