import QtQuick
import Ostrel

// The compose form for the mail service's open draft, in the wide pane or the narrow sheet. A
// draft that takes the place of another while the form is on show (a "mailto:" link, a saved
// draft opened) gets a form of its own; once the draft is closed the last form stays, for the
// sheet to slide away with.
Loader {
    id: draftForm

    property QtObject shownDraft: null

    sourceComponent: Compose {}
    Component.onCompleted: shownDraft = EmailService.draft

    Connections {
        target: EmailService
        function onDraftChanged() {
            if (!EmailService.draft || EmailService.draft === draftForm.shownDraft)
                return;
            draftForm.shownDraft = EmailService.draft;
            draftForm.active = false;
            draftForm.active = true;
        }
    }
}
