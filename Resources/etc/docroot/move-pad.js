// The move panel: the current camera moves while a pad button or an arrow
// key is held and stops when it is let go; + and - zoom the same way, and
// the digit keys recall the presets 0 to 9.

import { blocker, call, gate, onVisibility, report, say, watch } from './orbicon.js';

const kKeyMoves = {
  ArrowUp: 'up',
  ArrowDown: 'down',
  ArrowLeft: 'left',
  ArrowRight: 'right',
  '+': 'zoomin',
  '=': 'zoomin',
  '-': 'zoomout',
};

// The move that is held: { move, button, key }. One at a time.
let held = null;
let why = 'Connecting to Orbicon…';

function buttonOf(move) {
  return document.querySelector(`#ptz button[data-move="${move}"]`);
}

// One request after the other: a release must never overtake its press.
let queue = Promise.resolve();

function send(action) {
  queue = queue.then(async () => {
    const r = await call('/ptz', { action });
    if (!r.ok)
      say('ptz-status', r);
  });
  return queue;
}

function press(move, key = '') {
  if (why)
    return;
  if (held) {
    if (held.move === move)
      return;
    release();
  }
  const button = buttonOf(move);
  held = { move, button, key };
  button.classList.add('held');
  say('ptz-status', 'Moving: ' + button.getAttribute('aria-label'));
  send(move + '1');
}

// Every press ends with exactly one release, however the hold ends.
function release() {
  const was = held;
  if (!was)
    return;
  held = null;
  was.button.classList.remove('held');
  say('ptz-status', 'Stopped');
  send(was.move + '0');
}

function wireButton(button) {
  const move = button.dataset.move;
  button.addEventListener('pointerdown', (event) => {
    if (event.button !== 0)
      return;
    event.preventDefault();
    try {
      // Keeps the release with this button when the pointer slides off it.
      button.setPointerCapture(event.pointerId);
    } catch (error) {
      // A pointer the browser does not track (a synthetic one) cannot be captured.
    }
    press(move);
  });
  button.addEventListener('pointerup', release);
  button.addEventListener('pointercancel', release);
  button.addEventListener('lostpointercapture', release);
  button.addEventListener('keydown', (event) => {
    if ((event.key === ' ' || event.key === 'Enter') && !event.repeat) {
      event.preventDefault();
      event.stopPropagation();
      press(move, event.key);
    }
  });
  button.addEventListener('keyup', (event) => {
    if (event.key === ' ' || event.key === 'Enter')
      release();
  });
  button.addEventListener('blur', release);
  button.addEventListener('contextmenu', (event) => event.preventDefault());
}

// Keys typed into a field belong to the field.
function typing(target) {
  if (!(target instanceof Element))
    return false;
  if (target.isContentEditable)
    return true;
  if (target.tagName === 'TEXTAREA' || target.tagName === 'SELECT')
    return true;
  if (target.tagName !== 'INPUT')
    return false;
  return !['button', 'checkbox', 'radio', 'submit', 'reset'].includes(target.type);
}

async function recall(index) {
  const r = await call('/ptz', { action: 'gopreset', index: String(index) });
  report('ptz-status', r, `Preset ${index} recalled`);
}

function onKeyDown(event) {
  if (event.ctrlKey || event.altKey || event.metaKey || typing(event.target))
    return;
  const move = kKeyMoves[event.key];
  if (move) {
    event.preventDefault();
    if (!event.repeat)
      press(move, event.key);
    return;
  }
  if (/^[0-9]$/.test(event.key) && !event.repeat && !why) {
    event.preventDefault();
    recall(Number(event.key));
  }
}

function onKeyUp(event) {
  if (held && held.key && (event.key === held.key || kKeyMoves[event.key] === held.move))
    release();
}

function render() {
  why = blocker();
  if (why)
    release();
  gate('ptz', why);
}

document.querySelectorAll('#ptz button[data-move]').forEach(wireButton);
document.addEventListener('keydown', onKeyDown);
document.addEventListener('keyup', onKeyUp);
window.addEventListener('blur', release);
window.addEventListener('pagehide', release);
onVisibility((shown) => {
  if (!shown)
    release();
});
watch(render);
