// Steps through the import wizard that several WebKitGTK tests share.

// The wizard's key step with its add entry selected and a new provider typed into the form.
export async function typeNewProvider(page) {
  await page.show('import');
  await page.click('label.client-card.codex');
  await page.click('#next');
  await page.run(() => {
    const list = document.getElementById('prov');
    list.value = 'add';
    list.dispatchEvent(new Event('change'));
  });
  await page.fill('#provName', '测试中转');
  // Not the service's own address (the bridge's closed port), which would count as its own provider.
  await page.fill('#provUrl', 'http://127.0.0.1:7');
}
