// The presets panel: store, recall and clear the presets 0 to 9 of the
// current camera, and the pictures the camera keeps of them (each tile
// recalls its preset).

import { blocker, call, el, gate, page, picture, report, say, setDisabled, watch } from './orbicon.js';

const kPresetCount = 10;
const kPictureTries = 8;
const kPictureGapMs = 500;

const pictures = new Map(); // preset -> object URL
let why = 'Connecting to Orbicon…';
let fetching = false;
let pictureCamera = '';

function selected() {
  return Number(el('preset-index').value);
}

async function act(action, done) {
  const index = selected();
  const r = await call('/ptz', { action, index: String(index) });
  report('presets-status', r, done.replace('%1', index));
  return r.ok;
}

function showPicture(index, url) {
  const tile = el('preset-tile-' + index);
  const img = tile.querySelector('img');
  if (pictures.has(index))
    URL.revokeObjectURL(pictures.get(index));
  if (url) {
    pictures.set(index, url);
    img.src = url;
  } else {
    pictures.delete(index);
    img.removeAttribute('src');
  }
  img.hidden = !url;
  tile.classList.toggle('has-picture', !!url);
}

// The camera sends the picture after it answered; it waits in the
// preset's slot until shown once.
// '' when shown; otherwise why not, and whether asking for the others is
// pointless (the camera sends none at all).
async function fetchPicture(index) {
  const asked = await call('/ptz', { action: 'getpresetimage', presetid: String(index), bufferid: String(index) });
  if (!asked.ok)
    return { why: asked.reason === 'NO_SUPPORT' ? 'This camera sends no pictures of its presets (NO_SUPPORT)' : asked.message,
             final: asked.reason === 'NO_SUPPORT' };
  for (let i = 0; i < kPictureTries; ++i) {
    await new Promise((resolve) => setTimeout(resolve, kPictureGapMs));
    const blob = await picture('/ptz', { action: 'show', bufferid: String(index) });
    if (blob) {
      showPicture(index, URL.createObjectURL(blob));
      return { why: '', final: false };
    }
  }
  return { why: 'no picture', final: false };
}

// afterStore: the picture of a preset just stored; a camera that sends
// none leaves the "stored" line as it is.
async function fetchPictures(indexes, { afterStore = false } = {}) {
  if (fetching)
    return;
  fetching = true;
  render();
  const camera = page.uvcId;
  let found = 0;
  let refused = '';
  for (const index of indexes) {
    if (page.uvcId !== camera || blocker())
      break;
    say('presets-status', `Reading the picture of preset ${index}…`);
    const outcome = await fetchPicture(index);
    if (!outcome.why) {
      ++found;
    } else if (outcome.final) {
      refused = outcome.why;
      break;
    }
  }
  fetching = false;
  render();
  if (refused && afterStore) {
    say('presets-status', `Preset ${indexes[0]} stored`, 'ok');
  } else if (refused) {
    say('presets-status', refused, 'error');
  } else {
    say('presets-status', found > 0 ? `${found} picture${found > 1 ? 's' : ''} shown`
                                    : 'The camera sent no picture of these presets', found > 0 ? 'ok' : 'error');
  }
}

function build() {
  const select = el('preset-index');
  const grid = el('preset-grid');
  for (let i = 0; i < kPresetCount; ++i) {
    const option = document.createElement('option');
    option.value = String(i);
    option.textContent = 'Preset ' + i;
    select.append(option);

    const tile = document.createElement('button');
    tile.type = 'button';
    tile.id = 'preset-tile-' + i;
    tile.className = 'preset-tile';
    tile.setAttribute('aria-label', 'Recall preset ' + i);
    const img = document.createElement('img');
    img.alt = 'Picture of preset ' + i;
    img.hidden = true;
    const number = document.createElement('span');
    number.textContent = String(i);
    tile.append(img, number);
    tile.addEventListener('click', () => {
      select.value = String(i);
      act('gopreset', 'Preset %1 recalled');
    });
    grid.append(tile);
  }
  el('preset-store').addEventListener('click', async () => {
    if (await act('setpreset', 'Preset %1 stored'))
      fetchPictures([selected()], { afterStore: true });
  });
  el('preset-recall').addEventListener('click', () => act('gopreset', 'Preset %1 recalled'));
  el('preset-clear').addEventListener('click', async () => {
    if (await act('clearpreset', 'Preset %1 cleared'))
      showPicture(selected(), '');
  });
  el('preset-pictures').addEventListener('click', () => fetchPictures([...Array(kPresetCount).keys()]));
}

function render() {
  why = blocker();
  gate('presets', why);
  setDisabled(el('preset-pictures'), why || (fetching ? 'The pictures are being read' : ''));
  // Another camera's pictures are not this one's.
  if (page.uvcId !== pictureCamera) {
    pictureCamera = page.uvcId;
    for (const index of [...pictures.keys()])
      showPicture(index, '');
  }
}

build();
watch(render);
