// The network-devices panel: scans the local network for the maker's network
// cameras and speakerphones through the "/list" scan actions and lists what
// answered (refreshed while the scan runs). The panel brings its own markup.

const kRefreshMs = 1000;
const kFamilies = { OPT: 'Camera', RL: 'Camera', HALO: 'Speakerphone' };
const panel = { scanning: false, timer: 0 };
let parts = null;

function make(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  Object.assign(node, props);
  node.append(...children);
  return node;
}

function build() {
  const title = make('h2', { id: 'netdev-title', textContent: 'Network devices' });
  const hint = make('p', { className: 'hint',
    textContent: 'Network cameras and speakerphones on this computer\'s network answer a scan.' });
  const status = make('p', { id: 'netdev-status', role: 'status' });
  const start = make('button', { type: 'button', id: 'netdev-scan', textContent: 'Scan' });
  const stop = make('button', { type: 'button', id: 'netdev-stop', textContent: 'Stop', disabled: true });
  const rows = make('tbody', { id: 'netdev-rows' });
  const head = make('thead', {}, [make('tr', {}, ['Model', 'Kind', 'Address'].map((t) => make('th', { textContent: t })))]);
  const table = make('table', { id: 'netdev-table', hidden: true }, [head, rows]);
  const none = make('p', { id: 'netdev-none', textContent: 'No network device has answered.', hidden: true });
  const section = make('section', { id: 'netdevices' },
    [title, hint, status, make('div', {}, [start, stop]), table, none]);
  section.setAttribute('aria-labelledby', 'netdev-title');
  (document.querySelector('main') || document.body).append(section);
  return { status, start, stop, rows, table, none };
}

function say(text, kind = 'ok') {
  parts.status.textContent = text;
  parts.status.dataset.state = kind;
}

// One "/list" action; its JSON answer, null when it was refused or failed.
async function list(action) {
  try {
    const response = await fetch('/list?action=' + action, { cache: 'no-store', credentials: 'same-origin' });
    if (!response.ok)
      throw new Error('HTTP ' + response.status);
    const text = await response.text();
    const answer = text.trim() === '' ? null : JSON.parse(text);
    if (!answer || answer.Result === false) {
      const used = answer && (answer.Reason === 'KICKED' || answer.Reason === 'NOT_LOGIN');
      say(used ? 'Orbicon is in use on another page' : action + ': ' + (answer ? answer.Reason : 'no answer'),
        'error');
      return null;
    }
    return answer;
  } catch (error) {
    say('Orbicon does not answer (' + error.message + ')', 'error');
    return null;
  }
}

// The devices come from the network: their texts are shown as text only.
function show(devices) {
  parts.rows.replaceChildren(...devices.map((d) => {
    const row = make('tr', {}, [
      make('td', { textContent: String(d.DevType || '') }),
      make('td', { textContent: kFamilies[d.DevMode] || String(d.DevMode || '') }),
      make('td', { textContent: String(d.IpAddress || '') }),
    ]);
    row.dataset.address = String(d.IpAddress || '');
    return row;
  }));
  parts.table.hidden = devices.length === 0;
  parts.none.hidden = devices.length > 0 || !panel.scanning;
}

function setScanning(scanning) {
  panel.scanning = scanning;
  parts.start.disabled = scanning;
  parts.stop.disabled = !scanning;
  clearTimeout(panel.timer);
}

async function refresh() {
  if (!panel.scanning)
    return;
  const answer = await list('getipdevlist');
  if (!panel.scanning)
    return;
  if (!answer) {
    setScanning(false);
    return;
  }
  show(Array.isArray(answer.List) ? answer.List : []);
  panel.timer = setTimeout(refresh, kRefreshMs);
}

async function startScan() {
  if (!(await list('startscanipdev')))
    return;
  setScanning(true);
  say('Scanning…');
  show([]);
  refresh();
}

async function stopScan() {
  setScanning(false);
  if (await list('stopscanipdev'))
    say('Scan stopped');
  show([]);
}

function start() {
  parts = build();
  parts.start.addEventListener('click', startScan);
  parts.stop.addEventListener('click', stopScan);
}

start();
