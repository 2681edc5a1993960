/*
 * Holds the pages' whole style sheet as one text built into the program and hands it out by
 * reference. Colour variables in :root feed the state classes (sev-, row-) and the attempt-outcome
 * classes (o-). The outcome class names are the outcome words with dashes for spaces. Below 720 px
 * the media query folds the four-column facts grid into two columns. It also turns each row of a
 * table.cards into a bordered card, and each cell takes its heading from its data-label attribute
 * through ::before.
 */
#include "stylesheet.h"

namespace quentry::web {

// Returns a reference to a function-local static. It is built once on the first call and lasts for
// the life of the program, so callers may keep the reference instead of copying.
const QByteArray& StyleSheet()
{
    // The o- classes set both fill and background, so one class colours an SVG mark in the strip
    // and an HTML legend key alike. o-failed and o-cut-short share the critical colour.
    static const QByteArray css = QByteArrayLiteral(R"css(
:root { --ok: #2e8b3e; --warning: #b37a00; --critical: #c62828; --line: #d8dde3; --muted: #5f6b76; }
* { box-sizing: border-box; }
body { margin: 0 auto; max-width: 1200px; padding: 12px 16px 24px; font: 15px/1.4 system-ui, -apple-system,
       "Segoe UI", Roboto, "DejaVu Sans", sans-serif; color: #1d242b; background: #fff; }
a { color: #0b5cad; }
h1 { font-size: 1.5em; margin: 0.2em 0 0.3em; overflow-wrap: anywhere; }
h2 { font-size: 1.15em; margin: 1.4em 0 0.5em; border-bottom: 1px solid var(--line); padding-bottom: 0.2em; }
.summary { font-size: 1.15em; font-weight: 600; margin: 0.2em 0; }
.meta, .note, footer, small { color: var(--muted); }
.meta { margin: 0 0 1em; font-size: 0.9em; }
footer { margin-top: 2em; padding-top: 0.5em; border-top: 1px solid var(--line); font-size: 0.85em; }
.sev-ok { color: var(--ok); } .sev-warning { color: var(--warning); } .sev-critical { color: var(--critical); }
.state { font-weight: 600; white-space: nowrap; }
.mark { display: inline-block; width: 1.1em; text-align: center; }
table { border-collapse: collapse; width: 100%; }
th, td { text-align: left; padding: 6px 8px; border-bottom: 1px solid var(--line); vertical-align: top; }
th { font-size: 0.85em; color: var(--muted); font-weight: 600; white-space: nowrap; }
td.num, th.num { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.when { white-space: nowrap; }
td.why { overflow-wrap: anywhere; }
td.station { min-width: 9em; }
tr.row-warning td:first-child { border-left: 4px solid var(--warning); }
tr.row-critical td:first-child { border-left: 4px solid var(--critical); }
tr.row-ok td:first-child { border-left: 4px solid transparent; }
dl.facts { display: grid; grid-template-columns: max-content 1fr max-content 1fr; gap: 4px 16px; margin: 0; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
.chart { width: 100%; max-width: 720px; height: auto; display: block; margin: 4px 0 2px; }
.chart text { font: 15px system-ui, sans-serif; fill: #4a5560; }
.chart .axis { stroke: #9aa5ae; stroke-width: 1; }
.chart .grid { stroke: #e6e9ec; stroke-width: 1; }
.chart .line { fill: none; stroke: #0b5cad; stroke-width: 1.5; }
.strip .bg { fill: #eceff2; }
.o-collected { fill: var(--ok); background: var(--ok); }
.o-nothing-new { fill: #8c969e; background: #8c969e; }
.o-running { fill: #3a78c2; background: #3a78c2; }
.o-failed, .o-cut-short { fill: var(--critical); background: var(--critical); }
.legend { font-size: 0.85em; color: var(--muted); margin: 0; }
.legend span.key { display: inline-block; width: 0.8em; height: 0.8em; margin: 0 0.3em 0 0.8em; vertical-align: -0.05em; }
form.period { display: flex; flex-wrap: wrap; gap: 8px 12px; align-items: end; margin: 0.4em 0; }
form.period label { display: flex; flex-direction: column; font-size: 0.85em; color: var(--muted); }
form.period input, form.period button { font: inherit; padding: 4px 8px; }
.error { color: var(--critical); font-weight: 600; }
@media (max-width: 720px) {
  body { padding: 8px 10px 20px; }
  dl.facts { grid-template-columns: max-content 1fr; }
  table.cards thead { display: none; }
  table.cards tr { display: block; border: 1px solid var(--line); border-radius: 6px; margin: 0 0 10px; padding: 4px 8px; }
  table.cards tr.row-warning { border-left: 5px solid var(--warning); }
  table.cards tr.row-critical { border-left: 5px solid var(--critical); }
  table.cards td { display: flex; gap: 12px; border: 0; padding: 2px 0; text-align: left; }
  table.cards td:first-child { border-left: 0; }
  table.cards td::before { content: attr(data-label); flex: 0 0 11em; color: var(--muted); font-size: 0.9em; }
  table.cards td.num { text-align: left; }
}
)css");
    return css;
}

} // namespace quentry::web
