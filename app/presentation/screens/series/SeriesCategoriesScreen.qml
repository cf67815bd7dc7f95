import QtQuick
import Quillmere.Catalogue

// The series browser ("/series").
CatalogueBrowserPage {
    objectName: "seriesCategoriesScreen"
    kind: CatalogueBrowserState.Series
}
