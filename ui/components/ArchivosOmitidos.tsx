// The files an import left out, each with why: a closed list under "Ver archivos omitidos",
// the first ones named and the rest counted, the readers' own texts apart under a closed
// "Detalles técnicos". Shared by the folder re-import and the download.
import type { ArchivoOmitido } from '../lib/types';

const grupo = (n: number) => n.toLocaleString('es-MX');

export function ArchivosOmitidos({
  total,
  archivos,
  className,
}: {
  total: number;
  archivos: ArchivoOmitido[];
  className: string;
}) {
  if (total <= 0) return null;
  const detalles = archivos.filter(([, , detalle]) => detalle);
  return (
    <details className={className} data-testid="archivos-omitidos">
      <summary className="cursor-pointer">Ver archivos omitidos</summary>
      <ul className="mt-1 max-h-40 overflow-y-auto">
        {archivos.map(([archivo, motivo], i) => (
          <li key={i} className="break-all">
            <span className="font-mono">{archivo}</span>: {motivo}
          </li>
        ))}
        {total > archivos.length && <li>{`y ${grupo(total - archivos.length)} más`}</li>}
      </ul>
      {detalles.length > 0 && (
        <details className="mt-1" data-testid="omitidos-detalles">
          <summary className="cursor-pointer">Detalles técnicos</summary>
          <pre className="mt-1 max-h-32 overflow-y-auto whitespace-pre-wrap break-all font-mono">
            {detalles.map(([archivo, , detalle]) => `${archivo}: ${detalle}`).join('\n')}
          </pre>
        </details>
      )}
    </details>
  );
}
