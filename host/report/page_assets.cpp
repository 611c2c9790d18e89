/*
 * Holds the style sheet and the script that takes over the call table in the browser. The script
 * parses #call-data once and keeps the view in one state object. The heads, filters and page
 * buttons change that state and call render, which rebuilds the table body from rowsInView, brings
 * the controls into line and writes the state to the fragment. At the start and on hashchange,
 * readFragment fills the state before render runs. Ids, class names, data-column keys and array
 * positions are shared with call_section.cpp, so both sides have to change together.
 */
#include "page_assets.h"

namespace zelk::host::report {

// Rule order matters for the sort arrows: th.sortable::after and the aria-sort rules have equal
// weight, so the later ones win and replace the double arrow. The [hidden] rule for #call-controls
// is needed because display: flex would otherwise override the hidden attribute and show the
// controls on a page without JavaScript. The o- classes are built from outcome names, so an
// outcome with no rule here is shown as ordinary text. A closing parenthesis followed directly by
// a double quote would end the raw string, here and in the script.
const std::string_view kPageStyle = R"(
body { font-family: "DejaVu Sans", system-ui, sans-serif; font-size: 14px; margin: 1.5em 2em;
  color: #1b1b1b; background: #fff; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.25em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
table { border-collapse: collapse; margin: 0.5em 0; }
th, td { border: 1px solid #d0d0d0; padding: 0.2em 0.5em; vertical-align: top; }
th { background: #f0f0f0; text-align: left; }
td.n { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
td.path, td.sha { font-family: "DejaVu Sans Mono", monospace; font-size: 0.9em;
  overflow-wrap: anywhere; }
#run-table td { max-width: 30em; }
#run-table tbody th { white-space: nowrap; }
td.label { white-space: nowrap; }
.o-solved { color: #1a7f37; font-weight: bold; }
.o-unsolved { color: #555; }
.o-error, .o-crashed, .o-sandbox { color: #b3261e; font-weight: bold; }
.o-out_of_fuel, .o-timeout, .o-memory_limit { color: #9a6700; font-weight: bold; }
tr.differs td { background: #fff4c2; }
td.mark { text-align: center; color: #b3261e; font-weight: bold; }
.banner { border: 2px solid #b3261e; background: #fdecea; padding: 0.6em 1em; margin: 1em 0; }
.banner strong { color: #b3261e; }
.note { color: #555; }
figure { margin: 1em 0; max-width: 960px; }
svg.chart { width: 100%; height: auto; border: 1px solid #e0e0e0; }
figcaption { color: #555; margin-top: 0.3em; }
#call-controls { margin: 0.5em 0; display: flex; gap: 1em; align-items: center; flex-wrap: wrap; }
#call-controls[hidden] { display: none; }
th.sortable { cursor: pointer; user-select: none; }
th.sortable::after { content: " \2195"; color: #999; }
th[aria-sort="ascending"]::after { content: " \2191"; color: #1b1b1b; }
th[aria-sort="descending"]::after { content: " \2193"; color: #1b1b1b; }
)";

// Nulls are compared before the sort direction applies: 3, null, 1 becomes 1, 3, null ascending
// and 3, 1, null descending. Sorting by an outcome column uses the outcome's number, not its name.
// Pages count from 1 in the fragment and from 0 in state, and render clamps them: page=9 over 2500
// rows of 1000 a page becomes index 2, showing calls 2001–2500. An outcome absent from the data
// means no filter. Cells are filled through textContent, so messages and paths stay text.
// replaceState fires no hashchange, so writing the fragment does not trigger another render.
const std::string_view kPageScript = R"((function () {
  'use strict';
  var data = JSON.parse(document.getElementById('call-data').textContent);
  var table = document.getElementById('call-table');
  var body = table.tBodies[0];
  var outcomeFilter = document.getElementById('outcome-filter');
  var differsFilter = document.getElementById('differs-filter');
  var status = document.getElementById('call-status');
  var previous = document.getElementById('page-previous');
  var next = document.getElementById('page-next');
  var plugins = data.plugins.length;
  var fields = { outcome: 0, fuel: 1, seconds: 2, memory: 3 };
  var state = { sort: '', order: 'asc', outcome: '', differs: false, page: 0 };

  // A column's value in a row: [instance, seed, differs, cell per plug-in],
  // a cell [outcome, fuel, seconds, memory, message?] or null.
  function value(row, column) {
    if (column === 'instance') return data.instances[row[0]];
    if (column === 'seed') return Number(row[1]);
    var dot = column.indexOf('.');
    var cell = row[3 + Number(column.slice(dot + 1))];
    if (!cell) return null;
    var v = cell[fields[column.slice(0, dot)]];
    return v === null || v === undefined ? null : Number(v);
  }

  function known(column) {
    if (column === 'instance' || column === 'seed') return true;
    var dot = column.indexOf('.');
    var plugin = Number(column.slice(dot + 1));
    return dot > 0 && column.slice(0, dot) in fields && plugin >= 0 && plugin < plugins;
  }

  function rowsInView() {
    var wanted = data.outcomes.indexOf(state.outcome);
    var rows = data.rows.filter(function (row) {
      if (state.differs && !row[2]) return false;
      if (wanted < 0) return true;
      for (var p = 0; p < plugins; ++p) {
        var cell = row[3 + p];
        if (cell && cell[0] === wanted) return true;
      }
      return false;
    });
    if (!state.sort) return rows;
    // Each key read once; missing figures last in either order; ties keep
    // the table's own order.
    var sign = state.order === 'desc' ? -1 : 1;
    var keyed = rows.map(function (row, index) {
      return { key: value(row, state.sort), index: index, row: row };
    });
    keyed.sort(function (a, b) {
      if (a.key === null || b.key === null) {
        if (a.key === b.key) return a.index - b.index;
        return a.key === null ? 1 : -1;
      }
      if (a.key < b.key) return -sign;
      if (a.key > b.key) return sign;
      return a.index - b.index;
    });
    return keyed.map(function (entry) { return entry.row; });
  }

  function cell(tr, text, className, title) {
    var td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    if (title) td.title = title;
    tr.appendChild(td);
  }

  function number(v) { return v === null || v === undefined ? '' : String(v); }

  function rowElement(row) {
    var tr = document.createElement('tr');
    if (row[2]) tr.className = 'differs';
    var sha256 = data.instanceSha256[row[0]];
    cell(tr, data.instances[row[0]], 'path', sha256 ? 'sha256 ' + sha256 : '');
    cell(tr, String(row[1]), 'n');
    if (plugins > 1) cell(tr, row[2] ? '\u2260' : '', 'mark');
    for (var p = 0; p < plugins; ++p) {
      var c = row[3 + p];
      if (!c) {
        for (var k = 0; k < 4; ++k) cell(tr, '', 'missing');
        continue;
      }
      var outcome = data.outcomes[c[0]];
      cell(tr, outcome, 'o-' + outcome, c[4] || '');
      cell(tr, number(c[1]), 'n');
      cell(tr, c[2] === null ? '' : Number(c[2]).toFixed(6), 'n');
      cell(tr, number(c[3]), 'n');
    }
    return tr;
  }

  function readFragment() {
    var params = new URLSearchParams(location.hash.slice(1));
    var sort = params.get('sort') || '';
    state.sort = known(sort) ? sort : '';
    state.order = params.get('order') === 'desc' ? 'desc' : 'asc';
    state.outcome = data.outcomes.indexOf(params.get('outcome')) >= 0 ? params.get('outcome') : '';
    state.differs = params.get('differs') === '1';
    state.page = Math.max(0, (parseInt(params.get('page'), 10) || 1) - 1);
  }

  function writeFragment() {
    var params = new URLSearchParams();
    if (state.sort) { params.set('sort', state.sort); params.set('order', state.order); }
    if (state.outcome) params.set('outcome', state.outcome);
    if (state.differs) params.set('differs', '1');
    if (state.page > 0) params.set('page', String(state.page + 1));
    var fragment = params.toString();
    if (fragment === location.hash.slice(1)) return;
    try { history.replaceState(null, '', '#' + fragment); } catch (e) { /* file: pages may refuse */ }
  }

  function render() {
    var rows = rowsInView();
    var pages = Math.max(1, Math.ceil(rows.length / data.pageSize));
    state.page = Math.min(state.page, pages - 1);
    var first = state.page * data.pageSize;
    var shown = rows.slice(first, first + data.pageSize);
    var fragment = document.createDocumentFragment();
    shown.forEach(function (row) { fragment.appendChild(rowElement(row)); });
    body.replaceChildren(fragment);
    status.textContent = rows.length === 0 ? 'No calls match.' :
      'Calls ' + (first + 1) + '\u2013' + (first + shown.length) + ' of ' + rows.length +
      (rows.length < data.rows.length ? ' matching (' + data.rows.length + ' in all)' : '') +
      ', page ' + (state.page + 1) + ' of ' + pages + '.';
    previous.disabled = state.page === 0;
    next.disabled = state.page >= pages - 1;
    table.querySelectorAll('th[data-column]').forEach(function (th) {
      if (th.dataset.column === state.sort) {
        th.setAttribute('aria-sort', state.order === 'desc' ? 'descending' : 'ascending');
      } else {
        th.removeAttribute('aria-sort');
      }
    });
    outcomeFilter.value = state.outcome;
    differsFilter.checked = state.differs;
    table.dataset.shown = String(shown.length);
    table.dataset.matching = String(rows.length);
    writeFragment();
  }

  table.querySelectorAll('th[data-column]').forEach(function (th) {
    th.classList.add('sortable');
    th.tabIndex = 0;
    function sortHere() {
      var column = th.dataset.column;
      state.order = state.sort === column && state.order === 'asc' ? 'desc' : 'asc';
      state.sort = column;
      state.page = 0;
      render();
    }
    th.addEventListener('click', sortHere);
    th.addEventListener('keydown', function (event) {
      if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); sortHere(); }
    });
  });
  outcomeFilter.addEventListener('change', function () {
    state.outcome = outcomeFilter.value; state.page = 0; render();
  });
  differsFilter.addEventListener('change', function () {
    state.differs = differsFilter.checked; state.page = 0; render();
  });
  previous.addEventListener('click', function () { state.page -= 1; render(); });
  next.addEventListener('click', function () { state.page += 1; render(); });
  window.addEventListener('hashchange', function () { readFragment(); render(); });

  document.getElementById('call-controls').hidden = false;
  readFragment();
  render();
})();
)";

} // namespace zelk::host::report
