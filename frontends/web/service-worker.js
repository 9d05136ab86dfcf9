// Keeps the site in the browser's cache after one visit, so the page plays with
// the network gone. The build names the cache after the site's contents and
// lists its files: a new build installs beside the old one and takes over once
// no page of the old one is open (taking over sooner could hand a page that is
// still loading the old script the new wasm).
var cacheName = 'efhc-@VERSION@';

addEventListener('install', function(event) {
  event.waitUntil(caches.open(cacheName).then(function(cache) { return cache.addAll(@FILES@); }));
});

addEventListener('activate', function(event) {
  event.waitUntil(caches.keys().then(function(names) {
    return Promise.all(names.filter(function(name) { return name != cacheName; })
      .map(function(name) { return caches.delete(name); }));
  }).then(function() { return clients.claim(); }));
});

// Cached files first; the address's query (program, seed) is for the page's script.
addEventListener('fetch', function(event) {
  if (event.request.method != 'GET') return;
  event.respondWith(caches.open(cacheName).then(function(cache) {
    return cache.match(event.request, { ignoreSearch: true }).then(function(hit) { return hit || fetch(event.request); });
  }));
});
