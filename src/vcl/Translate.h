// Translation of forms by component tag: a component whose Tag is above 10000
// takes its texts from the message with that id, in the current language.
// Lists (combo boxes, radio groups, header sections, status panels) take the
// ids that follow the tag for their items and then their hint.
#pragma once

class TComponent;

// Translates one component by its own tag: 0, or 15425 when the tag has no
// message (the component is left as it is).
int TranslateComponent(TComponent* Component);
// Translates the component and everything it owns, depth first. A tag without
// a message is logged and the walk goes on; the result is the first such
// failure (15425), or 0.
int TranslateComponents(TComponent* Component);
