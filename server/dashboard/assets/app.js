// qova-cloud's dashboard: a few pages over the operator API. Everything shown
// is built with DOM calls and textContent, never from HTML text, so nothing a
// probe or an operator typed can become markup or script.
'use strict';

const TEXT = {
  en: {
    skip: 'Skip to content', fleet: 'Fleet', orders: 'Orders', killswitches: 'Kill switches',
    destinations: 'Destinations', signOut: 'Sign out', otherLanguage: 'Deutsch',
    signInTitle: 'Sign in', name: 'Operator name', token: 'Token', signIn: 'Sign in',
    signInFailed: 'Unknown name or token.', signedInAs: 'Signed in as {0} ({1})',
    search: 'System code, hash or the four words', tenant: 'Tenant', allTenants: 'All tenants',
    presence: 'Last seen', anyPresence: 'Any', find: 'Find', site: 'Site', systemCode: 'System code',
    words: 'Four words', hash: 'Hash', lastSeen: 'Last seen', version: 'Version',
    verdict: 'Readiness', page: 'Page {0} of {1} ({2} probes)', previous: 'Previous', next: 'Next',
    recent: 'seen recently', late: 'missed polls', silent: 'silent for over an hour',
    green: 'good', amber: 'fair', red: 'poor', unknown: 'no data',
    probe: 'Probe', readiness: 'Readiness', overall: 'Overall', measured: 'Measured',
    charts: 'History', hours24: '24 hours', days7: '7 days', days30: '30 days',
    latest: 'Latest result of each test', rawJson: 'Raw JSON', received: 'Received',
    noResults: 'No results yet.', ordersOfProbe: 'Orders', orderTest: 'Order a test now',
    test: 'Test', destination: 'Destination', arguments: 'Arguments', order: 'Order',
    ordered: 'Ordered {0}.', state: 'State', created: 'Created', by: 'By', cancel: 'Cancel',
    cancelled: 'Cancelled.', open: 'Open only', killSwitch: 'Kill switch',
    engaged: 'engaged: the probe is silenced', released: 'released: the probe runs',
    engage: 'Engage kill switch', release: 'Release kill switch',
    confirmEngage: 'Silence probe {0}? It stops testing until released.',
    confirmRelease: 'Release the kill switch of probe {0}?',
    confirmKillAll: 'Silence EVERY probe of every tenant?', killAll: 'Engage for all probes',
    scope: 'Scope', engagedAt: 'Engaged', engagedBy: 'By', noSwitches: 'No kill switch is engaged.',
    save: 'Save', saved: 'Saved.', destinationsHelp: 'One destination a line: name=address',
    notAllowed: 'Your role may not do this.', failed: 'Failed: {0}', loading: 'Loading…',
    none: 'none', newResult: 'New {0} result.', tenantCol: 'Tenant', all: 'all',
    sort: 'Order', sortTenant: 'By tenant', sortSilent: 'Longest silent first',
    sortRecent: 'Most recently seen first', sortWorst: 'Worst verdict first',
    sortBest: 'Best verdict first', anyVerdict: 'Any',
  },
  de: {
    skip: 'Zum Inhalt', fleet: 'Flotte', orders: 'Aufträge', killswitches: 'Notschalter',
    destinations: 'Ziele', signOut: 'Abmelden', otherLanguage: 'English',
    signInTitle: 'Anmelden', name: 'Name des Operators', token: 'Token', signIn: 'Anmelden',
    signInFailed: 'Name oder Token unbekannt.', signedInAs: 'Angemeldet als {0} ({1})',
    search: 'Systemcode, Hash oder die vier Wörter', tenant: 'Mandant', allTenants: 'Alle Mandanten',
    presence: 'Zuletzt gesehen', anyPresence: 'Alle', find: 'Suchen', site: 'Standort',
    systemCode: 'Systemcode', words: 'Vier Wörter', hash: 'Hash', lastSeen: 'Zuletzt gesehen',
    version: 'Version', verdict: 'Bereitschaft', page: 'Seite {0} von {1} ({2} Sonden)',
    previous: 'Zurück', next: 'Weiter', recent: 'kürzlich gesehen', late: 'Abfragen verpasst',
    silent: 'seit über einer Stunde still', green: 'gut', amber: 'mäßig', red: 'schlecht',
    unknown: 'keine Daten', probe: 'Sonde', readiness: 'Bereitschaft', overall: 'Gesamt',
    measured: 'Gemessen', charts: 'Verlauf', hours24: '24 Stunden', days7: '7 Tage',
    days30: '30 Tage', latest: 'Letztes Ergebnis je Test', rawJson: 'JSON-Rohdaten',
    received: 'Empfangen', noResults: 'Noch keine Ergebnisse.', ordersOfProbe: 'Aufträge',
    orderTest: 'Test jetzt beauftragen', test: 'Test', destination: 'Ziel',
    arguments: 'Argumente', order: 'Beauftragen', ordered: '{0} beauftragt.', state: 'Zustand',
    created: 'Erstellt', by: 'Von', cancel: 'Abbrechen', cancelled: 'Abgebrochen.',
    open: 'Nur offene', killSwitch: 'Notschalter',
    engaged: 'eingelegt: die Sonde schweigt', released: 'gelöst: die Sonde testet',
    engage: 'Notschalter einlegen', release: 'Notschalter lösen',
    confirmEngage: 'Sonde {0} stummschalten? Sie testet nicht mehr, bis der Schalter gelöst ist.',
    confirmRelease: 'Notschalter der Sonde {0} lösen?',
    confirmKillAll: 'ALLE Sonden aller Mandanten stummschalten?', killAll: 'Für alle Sonden einlegen',
    scope: 'Bereich', engagedAt: 'Eingelegt', engagedBy: 'Von',
    noSwitches: 'Kein Notschalter ist eingelegt.', save: 'Speichern', saved: 'Gespeichert.',
    destinationsHelp: 'Ein Ziel je Zeile: Name=Adresse',
    notAllowed: 'Ihre Rolle darf das nicht.', failed: 'Fehlgeschlagen: {0}', loading: 'Lädt…',
    none: 'keine', newResult: 'Neues Ergebnis: {0}.', tenantCol: 'Mandant', all: 'alle',
    sort: 'Reihenfolge', sortTenant: 'Nach Mandant', sortSilent: 'Am längsten still zuerst',
    sortRecent: 'Zuletzt gesehen zuerst', sortWorst: 'Schlechteste Bereitschaft zuerst',
    sortBest: 'Beste Bereitschaft zuerst', anyVerdict: 'Alle',
  },
};

const TESTS = ['TST_UDPPING', 'TST_UDPSTREAM', 'TST_ICMPPING', 'TST_TCP', 'TST_SIPALG',
  'TST_BANDWIDTH', 'TST_DNS', 'TST_NETINFO', 'TST_TRACEROUTE', 'TST_REVERSETRACEROUTE',
  'TST_NATBINDINGTIMEOUT', 'TST_NATBINDINSTRESS'];
// What each test needs after its host, so that a destination alone makes a
// valid order.
const ARGUMENT_TAIL = { TST_TCP: ' 5061', TST_UDPPING: ' 5061', TST_UDPSTREAM: ' 1' };
const NO_HOST = ['TST_DNS', 'TST_NETINFO'];
const PAGE_SIZE = 100;
const POLL_MS = 1500;

const state = { session: null, lang: 'en', timers: [] };

function chooseLanguage() {
  const stored = localStorage.getItem('qova-language');
  if (stored && TEXT[stored]) return stored;
  const wanted = (navigator.languages || [navigator.language || 'en']);
  for (const tag of wanted) {
    const base = String(tag).slice(0, 2).toLowerCase();
    if (TEXT[base]) return base;
  }
  return 'en';
}

function t(key, ...values) {
  const text = (TEXT[state.lang] && TEXT[state.lang][key]) || TEXT.en[key] || key;
  return text.replace(/\{(\d)\}/g, (_, i) => String(values[Number(i)]));
}

// el('tag', {attributes}, children...): children are nodes or plain text.
function el(tag, attributes, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'onclick' || key === 'onchange' || key === 'onsubmit' || key === 'oninput')
      node.addEventListener(key.slice(2), value);
    else if (key === 'text') node.textContent = value;
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === undefined || child === null || child === false) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}

const SVG = 'http://www.w3.org/2000/svg';
// The probe window's indicator: circle, triangle, square, ring, with the
// level in words beside it.
function level(name) {
  const known = ['green', 'amber', 'red'].includes(name) ? name : 'unknown';
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', '0 0 14 14');
  svg.setAttribute('aria-hidden', 'true');
  let shape;
  if (known === 'green') {
    shape = document.createElementNS(SVG, 'circle');
    shape.setAttribute('cx', '7'); shape.setAttribute('cy', '7'); shape.setAttribute('r', '6');
  } else if (known === 'amber') {
    shape = document.createElementNS(SVG, 'polygon');
    shape.setAttribute('points', '7,1 13,13 1,13');
  } else if (known === 'red') {
    shape = document.createElementNS(SVG, 'rect');
    shape.setAttribute('x', '2'); shape.setAttribute('y', '2');
    shape.setAttribute('width', '10'); shape.setAttribute('height', '10');
  } else {
    shape = document.createElementNS(SVG, 'circle');
    shape.setAttribute('cx', '7'); shape.setAttribute('cy', '7'); shape.setAttribute('r', '5');
    shape.setAttribute('fill', 'none'); shape.setAttribute('stroke-width', '2');
  }
  if (known !== 'unknown') shape.setAttribute('fill', 'currentColor');
  shape.setAttribute('stroke', 'currentColor');
  svg.append(shape);
  return el('span', { class: 'level ' + known, 'data-level': known }, svg, t(known));
}

function when(iso) {
  if (!iso) return '';
  const date = new Date(iso);
  if (isNaN(date)) return iso;
  return date.toLocaleString(state.lang === 'de' ? 'de-DE' : 'en-GB');
}

function say(message, isError) {
  const status = document.getElementById('status');
  status.textContent = message;
  status.className = isError ? 'error' : '';
  clearTimeout(say.timer);
  say.timer = setTimeout(() => { status.textContent = ''; }, 4000);
}

class ApiError extends Error {
  constructor(status, message) { super(message); this.status = status; }
}

// Every call goes to the operator API on this origin with the session cookie;
// a change carries the session's CSRF token.
async function api(method, path, body) {
  const headers = { Accept: 'application/json' };
  if (method !== 'GET' && state.session) headers['X-CSRF-Token'] = state.session.csrf;
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  const reply = await fetch(path, {
    method, headers, credentials: 'same-origin', cache: 'no-store',
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await reply.text();
  let json = {};
  try { json = text ? JSON.parse(text) : {}; } catch (e) { json = { error: text }; }
  if (reply.status === 401 && path !== '/session') {
    state.session = null;
    route();
  }
  if (!reply.ok) throw new ApiError(reply.status, json.error || reply.statusText);
  return json;
}

function may(need) {
  const role = state.session && state.session.role;
  if (need === 'operate') return role === 'operator' || role === 'admin';
  if (need === 'administer') return role === 'admin';
  return !!role;
}

function stopTimers() {
  for (const timer of state.timers) clearInterval(timer);
  state.timers = [];
}

function show(...nodes) {
  const main = document.getElementById('main');
  main.replaceChildren(...nodes);
}

function applyChrome() {
  document.documentElement.lang = state.lang;
  document.getElementById('skip-link').textContent = t('skip');
  for (const key of ['fleet', 'orders', 'killswitches', 'destinations'])
    document.getElementById('nav-' + key).textContent = t(key);
  const language = document.getElementById('language');
  language.textContent = t('otherLanguage');
  language.setAttribute('lang', state.lang === 'en' ? 'de' : 'en');
  const signedIn = !!state.session;
  document.getElementById('nav').hidden = !signedIn;
  document.getElementById('sign-out').hidden = !signedIn;
  document.getElementById('sign-out').textContent = t('signOut');
  document.getElementById('nav-destinations').hidden = !may('administer');
  document.getElementById('who').textContent =
    signedIn ? t('signedInAs', state.session.name, state.session.role) : '';
  const page = (location.hash.split('/')[1] || 'fleet');
  for (const key of ['fleet', 'orders', 'killswitches', 'destinations']) {
    const link = document.getElementById('nav-' + key);
    if (key === page) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
}

async function route() {
  stopTimers();
  state.page = (state.page || 0) + 1;
  applyChrome();
  if (!state.session) return signInPage();
  const parts = location.hash.replace(/^#\/?/, '').split('/');
  const pages = { fleet: fleetPage, probe: probePage, orders: ordersPage,
    killswitches: killSwitchPage, destinations: destinationsPage };
  const page = pages[parts[0]] || fleetPage;
  try {
    await page(...parts.slice(1).map(decodeURIComponent));
  } catch (error) {
    if (error.status !== 401) show(el('p', { class: 'error', role: 'alert' }, t('failed', error.message)));
  }
}

function signInPage() {
  const name = el('input', { id: 'signin-name', name: 'name', autocomplete: 'username', required: true });
  const token = el('input', { id: 'signin-token', name: 'token', type: 'password', autocomplete: 'current-password', required: true });
  const problem = el('p', { class: 'error', role: 'alert', id: 'signin-error' });
  const form = el('form', { class: 'signin', id: 'signin', onsubmit: async (event) => {
    event.preventDefault();
    try {
      state.session = await api('POST', '/session', { name: name.value.trim(), token: token.value.trim() });
      if (!location.hash || location.hash === '#/signin') location.hash = '#/fleet';
      route();
    } catch (error) {
      problem.textContent = error.status === 429 ? error.message : t('signInFailed');
    }
  } },
  el('h1', {}, t('signInTitle')),
  el('label', {}, t('name'), name),
  el('label', {}, t('token'), token),
  el('button', { type: 'submit', class: 'action', id: 'signin-submit' }, t('signIn')),
  problem);
  show(form);
  name.focus();
}

function presence(probe) {
  return el('span', { class: 'presence-' + probe.presence, 'data-presence': probe.presence },
    when(probe.lastSeen), ' (', t(probe.presence), ')');
}

async function fleetPage() {
  const query = new URLSearchParams(location.hash.split('?')[1] || '');
  const offset = Math.max(0, Number(query.get('offset')) || 0);
  const api_query = new URLSearchParams({ limit: PAGE_SIZE, offset });
  if (query.get('q')) api_query.set('q', query.get('q'));
  for (const key of ['tenant', 'presence', 'verdict', 'sort'])
    if (query.get(key)) api_query.set(key, query.get(key));
  const started = performance.now();
  // The server reads a query as percent-encoding only, where a '+' is a '+'.
  const [tenantList, list] = await Promise.all([api('GET', '/api/v1/tenants'),
    api('GET', '/api/v1/probes?' + api_query.toString().replace(/\+/g, '%20'))]);
  const tenants = tenantList.items;
  const search = el('input', { id: 'fleet-search', type: 'search', size: 36, value: query.get('q') || '' });
  const tenant = el('select', { id: 'fleet-tenant' },
    el('option', { value: '' }, t('allTenants')),
    tenants.map((one) => el('option', { value: one.id, selected: String(one.id) === query.get('tenant') }, one.name)));
  const presenceFilter = el('select', { id: 'fleet-presence' },
    el('option', { value: '' }, t('anyPresence')),
    ['recent', 'late', 'silent'].map((p) => el('option', { value: p, selected: p === query.get('presence') }, t(p))));
  const verdictFilter = el('select', { id: 'fleet-verdict' },
    el('option', { value: '' }, t('anyVerdict')),
    ['red', 'amber', 'green', 'unknown'].map((v) => el('option', { value: v, selected: v === query.get('verdict') }, t(v))));
  const sort = el('select', { id: 'fleet-sort' },
    [['tenant', 'sortTenant'], ['lastSeen', 'sortSilent'], ['-lastSeen', 'sortRecent'],
      ['verdict', 'sortWorst'], ['-verdict', 'sortBest']].map(([value, key]) =>
      el('option', { value, selected: value === (query.get('sort') || 'tenant') }, t(key))));
  const go = (moreOffset) => {
    const next = new URLSearchParams();
    if (search.value.trim()) next.set('q', search.value.trim());
    if (tenant.value) next.set('tenant', tenant.value);
    if (presenceFilter.value) next.set('presence', presenceFilter.value);
    if (verdictFilter.value) next.set('verdict', verdictFilter.value);
    if (sort.value !== 'tenant') next.set('sort', sort.value);
    if (moreOffset) next.set('offset', moreOffset);
    location.hash = '#/fleet?' + next.toString();
  };
  const form = el('form', { class: 'toolbar', role: 'search', onsubmit: (e) => { e.preventDefault(); go(0); } },
    el('label', {}, t('search'), search), el('label', {}, t('tenant'), tenant),
    el('label', {}, t('presence'), presenceFilter), el('label', {}, t('verdict'), verdictFilter),
    el('label', {}, t('sort'), sort),
    el('button', { type: 'submit', class: 'action', id: 'fleet-find' }, t('find')));
  const items = list.items;
  const verdictCells = {};
  const rows = items.map((probe) => el('tr', { 'data-code': probe.code },
    verdictCells[probe.code] = el('td', { class: 'verdict-cell' }, level(probe.verdict || 'unknown')),
    el('td', {}, probe.tenant.name),
    el('td', {}, probe.site || ''),
    el('td', {}, el('a', { href: '#/probe/' + probe.code, class: 'code' }, probe.code)),
    el('td', {}, probe.words || ''),
    el('td', { class: 'code' }, probe.hash || ''),
    el('td', {}, presence(probe)),
    el('td', {}, probe.version || '')));
  const pages = Math.max(1, Math.ceil(list.total / PAGE_SIZE));
  const current = Math.floor(offset / PAGE_SIZE) + 1;
  const table = el('table', { id: 'fleet-table' },
    el('caption', { class: 'muted' }, t('page', current, pages, list.total)),
    el('thead', {}, el('tr', {}, [t('verdict'), t('tenantCol'), t('site'), t('systemCode'), t('words'), t('hash'),
      t('lastSeen'), t('version')].map((h) => el('th', { scope: 'col' }, h)))),
    el('tbody', {}, rows));
  const pager = el('div', { class: 'pager' },
    el('button', { type: 'button', class: 'secondary', disabled: offset === 0, onclick: () => go(Math.max(0, offset - PAGE_SIZE)) }, t('previous')),
    el('button', { type: 'button', class: 'secondary', id: 'fleet-next', disabled: offset + PAGE_SIZE >= list.total, onclick: () => go(offset + PAGE_SIZE) }, t('next')));
  show(el('h1', {}, t('fleet')), form, table, pager);
  // For the benchmark: the API's part, and when the table stood since the
  // navigation began.
  document.body.dataset.fleetMs = String(Math.round(performance.now() - started));
  document.body.dataset.fleetReadyAt = String(Math.round(performance.now()));
  document.body.dataset.fleetQuery = query.get('q') || '';
  fillVerdicts(verdictCells);
}

// Each shown probe's worst verdict, a few at a time after the table stands,
// so that the page never waits for a hundred verdicts; a later page stops it.
async function fillVerdicts(cells) {
  const page = state.page = (state.page || 0) + 1;
  const queue = Object.keys(cells);
  const worker = async () => {
    while (queue.length && state.page === page) {
      const code = queue.shift();
      try {
        const report = await api('GET', '/api/v1/probes/' + encodeURIComponent(code) + '/readiness');
        if (state.page === page) cells[code].replaceChildren(level(report.overall));
      } catch (error) {
        cells[code].replaceChildren();
      }
    }
  };
  await Promise.all([worker(), worker(), worker(), worker()]);
}

// The fields of a result by name, with units read from the name.
function unitOf(key, value) {
  if (typeof value !== 'number') return '';
  if (/ratio$/.test(key)) return '';
  if (/(_ms|rtt.*|jitter|latency|delay)$/.test(key) || /^rtt_/.test(key)) return 'ms';
  if (/bandwidth/.test(key)) return 'Mbit/s';
  if (/_s$|seconds|timeout/.test(key)) return 's';
  if (/bytes/.test(key)) return 'bytes';
  return '';
}

function readable(key, value) {
  if (typeof value === 'number' && /ratio$/.test(key)) return (value * 100).toFixed(1) + ' %';
  if (typeof value === 'number') {
    const shown = Number.isInteger(value) ? String(value) : value.toFixed(2);
    const unit = unitOf(key, value);
    return unit ? shown + ' ' + unit : shown;
  }
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (value === null) return '';
  if (typeof value === 'object') return Array.isArray(value) ? '[' + value.length + ']' : '{…}';
  // A SIP message or a route is for the raw JSON; the summary keeps a line.
  const text = String(value);
  return text.length > 80 ? text.slice(0, 79) + '…' : text;
}

const ENVELOPE = ['system_test_code', 'test_code', 'timestamp', 'client_version', 'test_note',
  'destination_name'];

function resultCard(type, entry) {
  const document_ = entry.document || {};
  const facts = el('dl', { class: 'facts' });
  for (const [key, value] of Object.entries(document_)) {
    if (ENVELOPE.includes(key)) continue;
    facts.append(el('dt', {}, key.replace(/_/g, ' ')), el('dd', {}, readable(key, value)));
  }
  return el('section', { 'data-type': type },
    el('h3', {}, type),
    el('p', { class: 'muted' }, t('received'), ': ', when(entry.time || entry.received)),
    facts,
    el('details', {}, el('summary', {}, t('rawJson')), el('pre', {}, JSON.stringify(document_, null, 2))));
}

async function probePage(code) {
  const probe = await api('GET', '/api/v1/probes/' + encodeURIComponent(code));
  const heading = el('h1', {}, t('probe'), ' ', el('span', { class: 'code' }, probe.code));
  const facts = el('dl', { class: 'facts' },
    el('dt', {}, t('tenantCol')), el('dd', {}, probe.tenant.name),
    el('dt', {}, t('site')), el('dd', {}, probe.site || ''),
    el('dt', {}, t('words')), el('dd', {}, probe.words || ''),
    el('dt', {}, t('hash')), el('dd', { class: 'code' }, probe.hash || ''),
    el('dt', {}, t('lastSeen')), el('dd', {}, presence(probe)),
    el('dt', {}, t('version')), el('dd', {}, probe.version || ''));
  const verdicts = el('div', { class: 'verdicts', id: 'verdicts' });
  const overall = el('p', { id: 'overall' });
  const latest = el('div', { class: 'latest', id: 'latest' });
  const orders = el('tbody', { id: 'probe-orders' });
  const killState = el('p', { id: 'killswitch-state' });
  const killButtons = el('div', { class: 'toolbar' });
  const charts = el('div', { class: 'charts', id: 'charts' });
  const latestByType = {};
  let newest = 0;

  // A card is drawn again only for a new result, so that an open raw JSON
  // stays open while others arrive.
  const cards = {};
  const drawLatest = () => {
    const types = Object.keys(latestByType).sort();
    for (const type of types) {
      const entry = latestByType[type];
      const key = (entry.document && entry.document.test_code) || entry.time;
      if (!cards[type] || cards[type].key !== key) cards[type] = { key, node: resultCard(type, entry) };
    }
    latest.replaceChildren(...(types.length ? types.map((type) => cards[type].node)
      : [el('p', { class: 'muted' }, t('noResults'))]));
  };
  const loadReadiness = async () => {
    const report = await api('GET', '/api/v1/probes/' + encodeURIComponent(code) + '/readiness');
    overall.replaceChildren(t('overall'), ': ', level(report.overall));
    verdicts.replaceChildren(...report.verdicts.map((v) => el('section', { class: 'verdict', 'data-verdict': v.id },
      el('h3', {}, v.title, level(v.level)),
      el('p', {}, v.sentence),
      v.measured ? el('p', { class: 'muted' }, t('measured'), ': ', when(v.measured)) : null)));
    for (const [type, entry] of Object.entries(report.latest || {})) {
      latestByType[type] = entry;
      newest = Math.max(newest, Date.parse(entry.time) || 0);
    }
    drawLatest();
  };
  const loadOrders = async () => {
    const list = await api('GET', '/api/v1/orders?limit=50&probe=' + encodeURIComponent(code));
    orders.replaceChildren(...list.items.map((o) => orderRow(o, false, loadOrders)));
  };
  const loadKillSwitch = async () => {
    const now = await api('GET', '/api/v1/probes/' + encodeURIComponent(code));
    killState.className = now.killSwitch ? 'killswitch-on' : '';
    killState.dataset.engaged = String(!!now.killSwitch);
    killState.textContent = t('killSwitch') + ': ' + (now.killSwitch ? t('engaged') : t('released'));
    killButtons.replaceChildren();
    if (!may('operate')) return;
    killButtons.append(now.killSwitch
      ? el('button', { type: 'button', class: 'secondary', id: 'killswitch-release', onclick: async () => {
        if (!confirm(t('confirmRelease', probe.words || probe.code))) return;
        await api('DELETE', '/api/v1/killswitches/' + encodeURIComponent(code));
        await loadKillSwitch();
      } }, t('release'))
      : el('button', { type: 'button', class: 'danger', id: 'killswitch-engage', onclick: async () => {
        if (!confirm(t('confirmEngage', probe.words || probe.code))) return;
        await api('PUT', '/api/v1/killswitches/' + encodeURIComponent(code));
        await loadKillSwitch();
      } }, t('engage')));
  };

  const chartButtons = el('div', { class: 'toolbar', role: 'group', 'aria-label': t('charts') });
  const drawCharts = (days) => {
    charts.replaceChildren(...[0, 1, 2, 3, 4].map((i) => el('img', {
      src: '/api/v1/probes/' + encodeURIComponent(code) + '/charts/' + i + '?days=' + days + '&lang=' + state.lang,
      alt: t('charts') + ' ' + (i + 1) })));
    for (const button of chartButtons.children) button.setAttribute('aria-pressed', String(button.dataset.days === String(days)));
  };
  for (const [days, key] of [[1, 'hours24'], [7, 'days7'], [30, 'days30']])
    chartButtons.append(el('button', { type: 'button', class: 'secondary', 'data-days': days, onclick: () => drawCharts(days) }, t(key)));

  const sections = [heading, facts, el('h2', {}, t('readiness')), overall, verdicts,
    el('h2', {}, t('charts')), chartButtons, charts,
    el('h2', {}, t('latest')), latest,
    el('h2', {}, t('ordersOfProbe')),
    el('table', {}, el('thead', {}, orderHead(false)), orders),
    el('h2', {}, t('killSwitch')), killState, killButtons];
  if (may('operate')) sections.splice(sections.length - 3, 0, await orderForm(probe, loadOrders));
  show(...sections);
  drawCharts(1);
  await Promise.all([loadReadiness(), loadOrders(), loadKillSwitch()]);

  // Live: ask for anything newer than the newest result shown.
  let busy = false;
  state.timers.push(setInterval(async () => {
    if (busy) return;
    busy = true;
    try {
      const fresh = await api('GET', '/api/v1/results?limit=50&probe=' + encodeURIComponent(code) + '&from=' + (newest + 1));
      if (fresh.items.length) {
        for (const item of fresh.items) {
          latestByType[item.type] = { time: item.received, document: item.document };
          newest = Math.max(newest, Date.parse(item.received) || 0);
        }
        drawLatest();
        say(t('newResult', fresh.items.map((i) => i.type).join(', ')));
        loadReadiness().catch(() => {});
      }
      await loadOrders();
    } catch (error) { /* the next round tries again */ }
    busy = false;
  }, POLL_MS));
}

function orderHead(withProbe) {
  return el('tr', {}, [withProbe ? t('probe') : null, t('test'), t('arguments'), t('state'), t('created'), t('by'), '']
    .filter((h) => h !== null).map((h) => el('th', { scope: 'col' }, h)));
}

function orderRow(o, withProbe, reload) {
  const cancel = may('operate') && o.open && o.executionState !== 'CANCELLED'
    ? el('button', { type: 'button', class: 'secondary', 'data-cancel': o.id, onclick: async () => {
      try { await api('POST', '/api/v1/orders/' + encodeURIComponent(o.id) + '/cancel'); say(t('cancelled')); await reload(); }
      catch (error) { say(t('failed', error.message), true); }
    } }, t('cancel'))
    : null;
  return el('tr', { 'data-order': o.id, 'data-request': o.request, 'data-state': o.executionState },
    withProbe ? el('td', {}, el('a', { href: '#/probe/' + o.probe, class: 'code' }, o.probe.slice(0, 8) + '…')) : null,
    el('td', {}, o.request, o.requestType === 'SCHEDULED' ? ' (' + o.period + ' s)' : ''),
    el('td', { class: 'code' }, o.arguments || (o.parameters ? JSON.stringify(o.parameters) : '')),
    el('td', {}, o.executionState, o.expired ? ' (expired)' : ''),
    el('td', {}, when(o.created)),
    el('td', {}, o.createdBy),
    el('td', {}, cancel));
}

async function orderForm(probe, reload) {
  const destinations = (await api('GET', '/api/v1/tenants/' + probe.tenant.id + '/destinations')).items;
  const test = el('select', { id: 'order-test' }, TESTS.map((name) => el('option', { value: name }, name)));
  const destination = el('select', { id: 'order-destination' },
    destinations.map((d) => el('option', { value: d.ip }, d.name + ' (' + d.ip + ')')));
  const args = el('input', { id: 'order-arguments', size: 30 });
  const fill = () => {
    args.value = NO_HOST.includes(test.value) ? '' : destination.value + (ARGUMENT_TAIL[test.value] || '');
  };
  test.addEventListener('change', fill);
  destination.addEventListener('change', fill);
  fill();
  const result = el('p', { role: 'status', id: 'order-result' });
  return el('form', { class: 'toolbar', id: 'order-form', onsubmit: async (event) => {
    event.preventDefault();
    const body = { probe: probe.code, request: test.value };
    if (test.value === 'TST_DNS') body.parameters = {};
    else body.arguments = args.value.trim();
    try {
      const created = await api('POST', '/api/v1/orders', body);
      result.textContent = t('ordered', test.value);
      result.dataset.order = created.items[0].id;
      await reload();
    } catch (error) {
      result.textContent = t('failed', error.message);
    }
  } },
  el('h2', {}, t('orderTest')),
  el('label', {}, t('test'), test), el('label', {}, t('destination'), destination),
  el('label', {}, t('arguments'), args),
  el('button', { type: 'submit', class: 'action', id: 'order-submit' }, t('order')), result);
}

async function ordersPage() {
  const query = new URLSearchParams(location.hash.split('?')[1] || '');
  const openOnly = query.get('open') === 'true';
  const box = el('input', { type: 'checkbox', id: 'orders-open', checked: openOnly, onchange: (e) => {
    location.hash = '#/orders' + (e.target.checked ? '?open=true' : '');
  } });
  const body = el('tbody', { id: 'orders-table' });
  const load = async () => {
    const list = await api('GET', '/api/v1/orders?limit=500' + (openOnly ? '&open=true' : ''));
    body.replaceChildren(...list.items.map((o) => orderRow(o, true, load)));
  };
  show(el('h1', {}, t('orders')),
    el('div', { class: 'toolbar' }, el('label', { class: 'inline' }, t('open'), box)),
    el('table', {}, el('thead', {}, orderHead(true)), body));
  await load();
  state.timers.push(setInterval(() => load().catch(() => {}), 5000));
}

async function killSwitchPage() {
  const body = el('tbody', { id: 'killswitch-table' });
  const load = async () => {
    const list = await api('GET', '/api/v1/killswitches');
    body.replaceChildren(...(list.items.length ? list.items.map((k) => el('tr', {},
      el('td', {}, k.scope === 'killall' ? t('all') : el('a', { href: '#/probe/' + k.scope, class: 'code' }, k.scope)),
      el('td', {}, when(k.engaged)), el('td', {}, k.engagedBy),
      el('td', {}, (k.scope === 'killall' ? may('administer') : may('operate'))
        ? el('button', { type: 'button', class: 'secondary', onclick: async () => {
          if (!confirm(k.scope === 'killall' ? t('release') + '?' : t('confirmRelease', k.scope))) return;
          await api('DELETE', '/api/v1/killswitches/' + encodeURIComponent(k.scope));
          await load();
        } }, t('release')) : null)))
      : [el('tr', {}, el('td', { colspan: 4 }, t('noSwitches')))]));
  };
  const nodes = [el('h1', {}, t('killswitches')),
    el('table', {}, el('thead', {}, el('tr', {}, [t('scope'), t('engagedAt'), t('engagedBy'), '']
      .map((h) => el('th', { scope: 'col' }, h)))), body)];
  if (may('administer'))
    nodes.push(el('div', { class: 'toolbar' }, el('button', { type: 'button', class: 'danger', onclick: async () => {
      if (!confirm(t('confirmKillAll'))) return;
      await api('PUT', '/api/v1/killswitches/killall');
      await load();
    } }, t('killAll'))));
  show(...nodes);
  await load();
}

async function destinationsPage() {
  if (!may('administer')) return show(el('p', { class: 'error' }, t('notAllowed')));
  const tenants = (await api('GET', '/api/v1/tenants')).items;
  const tenant = el('select', { id: 'destinations-tenant' }, tenants.map((one) => el('option', { value: one.id }, one.name)));
  const text = el('textarea', { id: 'destinations-text', rows: 8, cols: 50 });
  const result = el('p', { role: 'status' });
  const load = async () => {
    if (!tenant.value) return;
    const list = await api('GET', '/api/v1/tenants/' + tenant.value + '/destinations');
    text.value = list.items.map((d) => d.name + '=' + d.ip).join('\n');
  };
  tenant.addEventListener('change', () => load().catch((e) => say(t('failed', e.message), true)));
  const form = el('form', { class: 'toolbar', onsubmit: async (event) => {
    event.preventDefault();
    const items = text.value.split('\n').map((line) => line.trim()).filter(Boolean).map((line) => {
      const at = line.lastIndexOf('=');
      return { name: line.slice(0, at).trim(), ip: line.slice(at + 1).trim() };
    });
    try {
      await api('PUT', '/api/v1/tenants/' + tenant.value + '/destinations', { items });
      result.textContent = t('saved');
      await load();
    } catch (error) { result.textContent = t('failed', error.message); }
  } },
  el('label', {}, t('tenant'), tenant),
  el('label', {}, t('destinationsHelp'), text),
  el('button', { type: 'submit', class: 'action' }, t('save')), result);
  show(el('h1', {}, t('destinations')), form);
  await load();
}

async function start() {
  state.lang = chooseLanguage();
  document.getElementById('language').addEventListener('click', () => {
    state.lang = state.lang === 'en' ? 'de' : 'en';
    localStorage.setItem('qova-language', state.lang);
    route();
  });
  document.getElementById('sign-out').addEventListener('click', async () => {
    try { await api('DELETE', '/session'); } catch (error) { /* signed out anyway */ }
    state.session = null;
    location.hash = '#/signin';
    route();
  });
  window.addEventListener('hashchange', route);
  try { state.session = await api('GET', '/session'); } catch (error) { state.session = null; }
  route();
}

document.addEventListener('DOMContentLoaded', start);
